/*
 * Lays out the closing step, a title, a subtitle and one button, and tells the model to finish the
 * onboarding when that button is clicked. The view keeps no state and no reference to its widgets
 * after construction.
 */
#include "Kavrel/Features/Onboarding/ReadyOnboardingView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonChrome.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFirstFocus.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

ReadyOnboardingView::ReadyOnboardingView(AppModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("readyOnboardingView"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new OnboardingFrame(400);
    outer->addWidget(frame);

    frame->addFlexibleSpace(24);
    auto* title = new KavrelLabel(QString(), KavrelTextStyle::titleL, KavrelColor::textPrimary);
    // The label starts empty because its text comes in two runs: the full stop has its own colour.
    title->setRuns({{copy.text("mac.ready_title"), KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    title->setWrapping(true);
    frame->add(title, 0, 0);
    auto* sub = new KavrelLabel(copy.text("onboarding.activate.hero_sub"), KavrelTextStyle::body, KavrelColor::textSecondary);
    sub->setWrapping(true);
    // Narrower than the 400 column, so the subtitle wraps earlier than the title.
    sub->setMaximumWidth(320);
    frame->add(sub, 12, 1);
    frame->addFlexibleSpace(24);

    // The label is the text followed by the arrow icon, laid out as the button's one centred
    // content, in the button's own label font and colour.
    auto* finish = new KavrelButton(QString(), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    finish->setObjectName(QStringLiteral("readyFinish"));
    // Read from the button's own chrome, so the text and the arrow keep matching the style if its
    // fill changes.
    const KavrelColor ink = finish->chrome().foreground();
    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(10);
    labelRow->addWidget(new KavrelLabel(copy.text("onboarding.activate.cta"),
                                        KavrelButtonChrome::metrics(finish->buttonStyle().size).label, ink));
    auto* arrow = new KavrelIcon(Lucide::arrowRight, 20, ink);
    arrow->setObjectName(QStringLiteral("readyFinishArrow"));
    labelRow->addWidget(arrow);
    finish->setLeading(label, 0);
    // The button was created with an empty text and its visible words sit in a child label, so the
    // accessible name has to be set explicitly.
    finish->setAccessibleName(copy.text("onboarding.activate.cta"));
    // Captures the model by reference, so the model must outlive this view.
    connect(finish, &QAbstractButton::clicked, this, [&model] { model.finishPostAuthOnboarding(); });
    frame->add(finish, 0, 2);
    // The step's one action has the keyboard: Return finishes.
    KavrelFirstFocus::onAppearing(this, finish);
}

}  // namespace kavrel
