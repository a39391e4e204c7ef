#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kavrel {

/// Mails to the support mailbox.
namespace SupportMail {

/// A "mailto" address of the support mailbox with the "subject" and, when given, the "body"
/// query items, each value percent-encoded whole (so "&", "=", "+" and line feeds stay part of
/// the value).
QUrl url(const QString& subject, const std::optional<QString>& body);
/// The problem report's body: three empty lines to write in, then the running version.
QString problemReportBody(const QString& version);

}  // namespace SupportMail

}  // namespace kavrel
