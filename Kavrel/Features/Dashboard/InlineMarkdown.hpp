#pragma once

#include <QString>
#include <QUrl>

namespace kavrel {

/// The inline Markdown of the backend's tips and release notes (strong, emphasis, strikethrough,
/// code, links) turned into Qt rich text. Every piece of the source is escaped, so nothing in it can act as markup of its own;
/// line breaks and runs of spaces are kept. Markers without a partner stay as they were typed.
/// Only `https` and `mailto` links become links; any other link shows its text as plain text.
namespace InlineMarkdown {

QString toHtml(const QString& markdown);
/// Whether a link may be followed: an `https` address with a host, or a `mailto` address.
bool isFollowable(const QUrl& url);

}  // namespace InlineMarkdown

}  // namespace kavrel
