#include "Kavrel/Features/Onboarding/RootView.hpp"

#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"
#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"
#include "Kavrel/Features/Onboarding/AccountLinkView.hpp"
#include "Kavrel/Features/Onboarding/AudioTestOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/EmailLoginView.hpp"
#include "Kavrel/Features/Onboarding/EmailSignupView.hpp"
#include "Kavrel/Features/Onboarding/FitOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/PermissionsOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/ReadyOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/ReferralOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/WelcomeView.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/OAuthController.hpp"

#include <QVBoxLayout>

namespace kavrel {

RootView::Screen RootView::screenFor(bool signedIn, const OnboardingStep& step,
                                     const std::optional<QString>& galleryValue) {
    if (galleryValue && !galleryValue->isEmpty()) return Screen::gallery;
    using Kind = OnboardingStep::Kind;
    if (!signedIn) {
        switch (step.kind) {
        case Kind::accountLink: return Screen::accountLink;
        case Kind::emailLogin: return Screen::emailLogin;
        case Kind::emailSignup: return Screen::emailSignup;
        default: return Screen::welcome;
        }
    }
    switch (step.kind) {
    case Kind::referral: return Screen::referral;
    case Kind::fit: return Screen::fit;
    case Kind::ready: return Screen::ready;
    case Kind::permissions: return Screen::permissions;
    case Kind::audioTest: return Screen::audioTest;
    default: return Screen::mainWindow;
    }
}

RootView::RootView(AppModel& model, OAuthController* oauth, MainWindowFactory mainWindow,
                   std::optional<QString> galleryValue, QWidget* parent)
    : QWidget(parent), model_(model), oauth_(oauth), mainWindow_(std::move(mainWindow)),
      galleryValue_(std::move(galleryValue)) {
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    KavrelArrivalGuard::watchPresses();
    connect(&model, &AppModel::isSignedInChanged, this, [this] { route(); });
    connect(&model, &AppModel::onboardingStepChanged, this, [this] { route(); });
    route();
}

void RootView::route() {
    const Screen next = screenFor(model_.isSignedIn(), model_.onboardingStep(), galleryValue_);
    // An account link carries its requirement: a new one builds a new screen.
    if (built_ == next && next != Screen::accountLink) return;
    screen_ = next;
    built_ = next;
    const bool replacing = current_ != nullptr;
    // A browser sign-in's error belongs to the screen it was told on: the next screen (the other
    // way to sign in, the signed-in window, or the sign-in screen after a sign-out) starts
    // without it.
    if (replacing && oauth_ && oauth_->lastError()) oauth_->setLastError(std::nullopt);
    if (current_) {
        layout()->removeWidget(current_);
        current_->hide();
        current_->deleteLater();
    }
    current_ = build(next);
    layout()->addWidget(current_);
    current_->show();
    // The steps share their places (the main button at the foot above all): a double-click on
    // one step's button must not answer the next step too.
    if (replacing) KavrelArrivalGuard::armWithin(current_);
}

QWidget* RootView::build(Screen screen) {
    switch (screen) {
    case Screen::gallery:
        return new ComponentGalleryView(*galleryValue_ == QLatin1String("modal"));
    case Screen::emailLogin:
        return new EmailLoginView(model_, oauth_);
    case Screen::emailSignup:
        return new EmailSignupView(model_);
    case Screen::referral:
        return new ReferralOnboardingView(model_);
    case Screen::fit:
        return new FitOnboardingView(model_);
    case Screen::ready:
        return new ReadyOnboardingView(model_);
    case Screen::mainWindow:
        if (mainWindow_) return mainWindow_(model_);
        return new QWidget;
    case Screen::permissions:
        return new PermissionsOnboardingView(model_);
    case Screen::audioTest:
        return new AudioTestOnboardingView(model_);
    case Screen::accountLink:
        if (const auto& requirement = model_.onboardingStep().requirement) {
            return new AccountLinkView(model_, oauth_, *requirement);
        }
        break;  // a link step without its requirement has nothing to confirm
    case Screen::welcome:
        break;
    }
    return new WelcomeView(model_, oauth_);
}

}  // namespace kavrel
