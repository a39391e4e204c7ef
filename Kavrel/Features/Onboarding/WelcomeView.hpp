#pragma once

#include <QPointer>
#include <QWidget>

namespace kavrel {

class AppModel;
class OAuthController;
class OnboardingFrame;

/// The first screen of a signed-out user: the two browser sign-ins, an account with e-mail,
/// the way to the e-mail sign-in, the failure of the last browser sign-in and the legal line.
class WelcomeView final : public QWidget {
    Q_OBJECT
public:
    /// `oauth` may be missing where the browser sign-in is not available; its buttons then do
    /// nothing.
    WelcomeView(AppModel& model, OAuthController* oauth, QWidget* parent = nullptr);

    /// The product's web site, home of the privacy and terms pages.
    static QString siteURL();

private:
    AppModel& model_;
    QPointer<OAuthController> oauth_;
    OnboardingFrame* frame_;
    QWidget* errorSlot_;
};

}  // namespace kavrel
