/*
 * Builds one line of rich text with two links and decides what a click on them may open. The
 * colour is written into the markup itself, so a change of appearance has to generate the text
 * again.
 */
#include "Kavrel/Features/Onboarding/LegalLine.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QUrl>

namespace kavrel {

QString LegalLine::markup(const QString& siteURL, const QColor& color) {
    KavrelCopy& copy = KavrelCopy::shared();
    const QString tint = color.name(QColor::HexRgb);
    const auto link = [&](const QString& path, const QString& text) {
        const QString address = siteURL + QLatin1Char('/') + path;
        // This arg overload fills all places in one pass, so a percent sign with a digit inside an
        // inserted text is not taken for a place.
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
            .arg(address.toHtmlEscaped(), tint, text.toHtmlEscaped());
    };
    return QStringLiteral("<span style=\"color:%1\">%2%3%4%5.</span>")
        .arg(tint, copy.text("mac.disclaimer_prefix").toHtmlEscaped(), link(QStringLiteral("privacy"), copy.text("mac.disclaimer_privacy")),
             copy.text("mac.disclaimer_and").toHtmlEscaped(), link(QStringLiteral("terms"), copy.text("auth.legal_terms")));
}

LegalLine::LegalLine(const QString& siteURL, QWidget* parent) : QLabel(parent), siteURL_(siteURL) {
    setObjectName(QStringLiteral("legalLine"));
    setTextFormat(Qt::RichText);
    // QLabel must not open links itself: only then does it emit linkActivated, where the scheme is
    // checked.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    setFont(KavrelTextFormat::of(KavrelTextStyle::caption).font());
    connect(this, &QLabel::linkActivated, this, [this](const QString& address) {
        // Strict parsing makes a malformed address invalid instead of repairing it; an http
        // address parses but is dropped by the scheme test.
        const QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https")) openLink_(url);
    });
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { restyle(); });
    restyle();
}

void LegalLine::restyle() {
    setText(markup(siteURL_, KavrelColor::textSecondary.color()));
}

}  // namespace kavrel
