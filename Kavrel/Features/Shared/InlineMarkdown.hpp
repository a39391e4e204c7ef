#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kavrel {

/// The inline Markdown of the backend's tips and release notes (strong, emphasis, strikethrough,
/// code, links) turned into Qt rich text. Every piece of the source is escaped, so nothing in it can act as markup of its own;
/// line breaks and runs of spaces are kept. Markers without a partner stay as they were typed.
/// Only `https` links and a plain `mailto` address become links (a mail link keeps only its
/// address); any other link shows its text as plain text. Renders in time linear in the text.
namespace InlineMarkdown {

QString toHtml(const QString& markdown);
/// Whether a link may be followed: an `https` address with a host, or a `mailto` address.
bool isFollowable(const QUrl& url);
/// The link a text from the backend may carry: an `https` address with a host as it stands, or
/// `mailto:` with one plain address and nothing more; none for anything else.
std::optional<QUrl> followableLink(const QUrl& url);

}  // namespace InlineMarkdown

}  // namespace kavrel
