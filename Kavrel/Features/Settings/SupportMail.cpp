/*
 * Assembles the support mail's address and body from text that may hold any characters.
 */
#include "Kavrel/Features/Settings/SupportMail.hpp"

#include "KavrelCore/Support/SupportContact.hpp"

namespace kavrel::SupportMail {

QUrl url(const QString& subject, const std::optional<QString>& body) {
    QByteArray text = "mailto:";
    text += QByteArray(SupportContact::email.data(), qsizetype(SupportContact::email.size()));
    // A subject "A & B" becomes "A%20%26%20B", so its "&" cannot start another query item.
    text += "?subject=" + QUrl::toPercentEncoding(subject);
    if (body) text += "&body=" + QUrl::toPercentEncoding(*body);
    // Strict parsing turns malformed text into an invalid URL, which openMail then drops.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QString problemReportBody(const QString& version) {
    return QStringLiteral("\n\n\nKavrey ") + version + QStringLiteral(" · Linux");
}

}  // namespace kavrel::SupportMail
