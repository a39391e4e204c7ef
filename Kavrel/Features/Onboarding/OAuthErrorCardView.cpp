/*
 * Turns the last sign-in error into a card whose content is settled once, at construction. The
 * error code picks one of two forms: a banner with a button that calls back into the controller,
 * or a banner alone.
 */
#include "Kavrel/Features/Onboarding/OAuthErrorCardView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"

#include <QPointer>
#include <QVBoxLayout>

namespace kavrel {

// The comparison ignores case, so "Azure" and "aad" both give "Microsoft". A missing or unknown
// provider falls back to a general wording, which keeps raw identifiers off the screen.
QString OAuthErrorCardView::providerLabel(const std::optional<QString>& provider) {
    KavrelCopy& copy = KavrelCopy::shared();
    if (!provider) return copy.text("mac.link_right_provider");
    const QString name = provider->toLower();
    if (name == QLatin1String("google")) return copy.text("onboarding.referral.opt.google");
    if (name == QLatin1String("microsoft") || name == QLatin1String("azure") || name == QLatin1String("aad"))
        return QStringLiteral("Microsoft");
    if (name == QLatin1String("password") || name == QLatin1String("email")) return copy.text("onboarding.provider.email_password");
    return copy.text("mac.link_right_provider");
}

OAuthErrorCardView::OAuthErrorCardView(OAuthController& oauth, const OAuthLastError& error, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("oauthErrorCard"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    const bool otherProvider = error.code == OAuthErrorCode::accountExistsOtherProvider;
    if (otherProvider) {
        const QString label = providerLabel(error.provider);
        column->addWidget(new StatusBanner(StatusBanner::Kind::info, copy.text("mac.link_title"),
                                           KavrelCopy::fill(copy.text("mac.link_provider_body"), {{u"provider", label}})));
        auto* button = new KavrelButton(KavrelCopy::fill(copy.text("mac.link_continue_with"), {{u"name", label}}),
                                        PrimaryButtonStyle{true});
        button->setObjectName(QStringLiteral("oauthSwitchProvider"));
        // The button does not own the controller; the QPointer turns null when the controller is
        // destroyed, and a later click then does nothing.
        QPointer<OAuthController> controller(&oauth);
        // Copied because error is only a reference, which may be gone by the time of the click.
        // The controller gets this original value, not the label shown to the user.
        const std::optional<QString> provider = error.provider;
        connect(button, &QAbstractButton::clicked, this, [controller, provider] {
            if (controller) controller->switchToProvider(provider);
        });
        column->addWidget(button);
    } else {
        const QString message = shownMessage(error);
        column->addWidget(new StatusBanner(StatusBanner::Kind::error, copy.text("mac.signup_failed_title"), message));
    }
}

}  // namespace kavrel
