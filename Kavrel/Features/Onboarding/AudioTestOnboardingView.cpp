/*
 * Lays out the audio test step of onboarding: a way back to the permissions step, the test panel,
 * and a button that tells the model the audio setup is complete. The test itself lives in the
 * panel, which gets the model and the services. The screen reads one stored flag while it is built
 * and uses it only to label the button.
 */
#include "Kavrel/Features/Onboarding/AudioTestOnboardingView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shared/AudioTestPanel.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QVBoxLayout>

namespace kavrel {

// The short form uses the services of the running process; the other constructor takes them from
// the caller, so the panel can run on different ones.
AudioTestOnboardingView::AudioTestOnboardingView(AppModel& model, QWidget* parent)
    : AudioTestOnboardingView(model, AudioTestController::Services::process(), parent) {}

AudioTestOnboardingView::AudioTestOnboardingView(AppModel& model, AudioTestController::Services services,
                                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("audioTestOnboardingView"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new OnboardingFrame(520);
    outer->addWidget(frame);

    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("audioTestBack"));
    connect(back, &QAbstractButton::clicked, this, [&model] { model.setOnboardingStep(OnboardingStep::permissions()); });
    frame->add(back);
    frame->column()->addSpacing(16);
    frame->addFlexibleSpace(24);

    frame->add(new V7Title(copy.text("mac.audiotest_title"), QStringLiteral("."), copy.text("mac.audiotest_sub"), 28,
                           true, 20),
               0, 0);
    // The services are handed over to the panel, so the parameter must not be used after this
    // line.
    panel_ = new AudioTestPanel(model, std::move(services));
    frame->add(panel_, 0, 1);
    frame->column()->addSpacing(20);

    const auto key = model.userKey("kavrel_questionnaire_pending");
    // Without a key for the user, or without a stored value, the questionnaire counts as not
    // pending.
    const bool pending = key && model.env().keyValueStore()->boolForKey(*key).value_or(false);
    const QString label = copy.text(pending ? "onboarding.referral.cta" : "mac.ready_cta");
    auto* next = new KavrelButton(label, V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    next->setObjectName(QStringLiteral("audioTestContinue"));
    next->setAccessibleName(label);
    // The model is captured by reference and has to outlive this view. It is not told which label
    // was shown.
    connect(next, &QAbstractButton::clicked, this, [&model] { model.completeAudioSetup(); });
    frame->add(next, 0, 2);
}

}  // namespace kavrel
