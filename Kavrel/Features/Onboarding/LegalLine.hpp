#pragma once

#include "Kavrel/Features/Shared/ExternalLink.hpp"

#include <QLabel>

namespace kavrel {

/// The line under the welcome screen's buttons that links to the privacy policy and the terms
/// of use. The only rich text of the onboarding: every text in it is escaped, and a click opens
/// the page in the browser only when it is an https address.
class LegalLine final : public QLabel {
    Q_OBJECT
public:
    /// `siteURL`: the product's web site; the pages are its "privacy" and "terms".
    explicit LegalLine(const QString& siteURL, QWidget* parent = nullptr);

    /// The line's markup for `color` (the link tint is the same colour, so only the underline
    /// sets the links apart).
    static QString markup(const QString& siteURL, const QColor& color);

private:
    void restyle();

    QString siteURL_;
    ExternalLinkOpener openLink_ = desktopExternalLinkOpener();
};

}  // namespace kavrel
