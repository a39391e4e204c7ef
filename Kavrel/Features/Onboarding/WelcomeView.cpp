/*
 * Builds the signed-out start screen once, in the constructor, and afterwards reacts only to its
 * two text links. Each link empties the prepared sign-in cache if there is one and then sets the
 * onboarding step on the model, which is what moves the window to another screen. Browser sign-in
 * is not handled here: the two provider buttons get the controller and the shared cache, and the
 * error slot gets the same controller. Texts are looked up during construction, so a later change
 * of copy needs a new view.
 */
#include "Kavrel/Features/Onboarding/WelcomeView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Onboarding/LegalLine.hpp"
#include "Kavrel/Features/Onboarding/OAuthErrorSlot.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Onboarding/ProviderButton.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/OAuthController.hpp"
#include "KavrelCore/Auth/OAuthPrepareCache.hpp"

#include <QVBoxLayout>

namespace kavrel {

QString WelcomeView::siteURL() { return QString::fromUtf8(AppEnvironment::webSiteURL); }

// The model is kept by reference and used in the click handlers, so it must outlive the view. The
// frame starts without a parent and gets one when the outer layout takes it.
WelcomeView::WelcomeView(AppModel& model, OAuthController* oauth, QWidget* parent)
    : QWidget(parent), model_(model), oauth_(oauth), frame_(new OnboardingFrame(400)) {
    setObjectName(QStringLiteral("welcomeView"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);

    frame_->column()->addSpacing(24);

    auto* title = new KavrelLabel(QString(), KavrelTextStyle::titleL, KavrelColor::textPrimary);
    // The full stop is a run of its own so that it can take the signal colour; copy that ended in
    // a stop would show two.
    title->setRuns({{copy.text("mac.welcome_payoff_base"), KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    title->setWrapping(true);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    frame_->add(title, 0, 0);

    auto* subtitle = new KavrelLabel(copy.text("onboarding.welcome.payoff_sub"), KavrelTextStyle::body, KavrelColor::textSecondary);
    subtitle->setWrapping(true);
    subtitle->setMaximumWidth(320);
    frame_->add(subtitle, 12, 1);

    frame_->column()->addSpacing(24);

    auto* heading = new QWidget;
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 10);
    headingColumn->setSpacing(4);
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    headingColumn->addWidget(new KavrelLabel(copy.text("mac.signup_title_base"), eyebrow, KavrelColor::textSecondary));
    auto* sub = new KavrelLabel(copy.text("mac.welcome_sub"), KavrelTextStyle::caption, KavrelColor::textSecondary);
    sub->setWrapping(true);
    headingColumn->addWidget(sub);
    frame_->add(heading, 0, 2);

    auto* providers = new QWidget;
    auto* providerColumn = new QVBoxLayout(providers);
    providerColumn->setContentsMargins(0, 0, 0, 0);
    providerColumn->setSpacing(10);
    // Both provider buttons get the same cache as the e-mail links clear. It may be empty, which
    // is why the handlers below test it before use.
    const auto& cache = model.env().prepareCache();
    providerColumn->addWidget(ProviderButton::forSignIn(OAuthProvider::microsoft, oauth, cache));
    providerColumn->addWidget(ProviderButton::forSignIn(OAuthProvider::google, oauth, cache));
    frame_->add(providers, 0, 3);

    auto* emailAlternative = new OnboardingTextButton(copy.text("onboarding.welcome.btn.email_alt"));
    emailAlternative->setObjectName(QStringLiteral("welcomeEmailSignup"));
    connect(emailAlternative, &QAbstractButton::clicked, this, [this] {
        // The cache is cleared before the step changes, because the new step makes RootView build
        // another screen in place of this one. Keep the step change last, so that no member is
        // used after it.
        if (const auto& prepared = model_.env().prepareCache()) prepared->clear();
        model_.setOnboardingStep(OnboardingStep::emailSignup());
    });
    frame_->add(emailAlternative, 12, 4);

    auto* signInGroup = new QWidget;
    auto* signInColumn = new QVBoxLayout(signInGroup);
    // The group brings its own spacing: 12 above the hairline and 12 between the hairline and the
    // link.
    signInColumn->setContentsMargins(0, 12, 0, 0);
    signInColumn->setSpacing(12);
    signInColumn->addWidget(new V7Hairline);
    auto* signIn = new OnboardingTextButton(copy.text("onboarding.welcome.login_link"));
    signIn->setObjectName(QStringLiteral("welcomeEmailLogin"));
    connect(signIn, &QAbstractButton::clicked, this, [this] {
        if (const auto& prepared = model_.env().prepareCache()) prepared->clear();
        model_.setOnboardingStep(OnboardingStep::emailLogin());
    });
    signInColumn->addWidget(signIn);
    frame_->add(signInGroup, 0, 5);

    errorSlot_ = new OAuthErrorSlot(oauth);
    frame_->add(errorSlot_, 0, 6);

    frame_->add(new LegalLine(siteURL()), 8, 6);
    frame_->addFlexibleSpace(0);
}

}  // namespace kavrel
