/*
 * Pairs a continue button with a skip button and lets one store call run at a time. A click on
 * continue sets the saving state, which disables both buttons and shows the busy text, and then
 * hands the store a callback that undoes it. If the store never calls back, the pair stays
 * disabled.
 */
#include "Kavrel/Features/Onboarding/QuestionnaireActions.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"

#include <QPointer>
#include <QVBoxLayout>

namespace kavrel {

QuestionnaireActions::QuestionnaireActions(Store store, std::function<void()> skip, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    KavrelCopy& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    continue_ = new KavrelButton(copy.text("onboarding.referral.cta"), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    continue_->setObjectName(QStringLiteral("questionnaireContinue"));
    connect(continue_, &QAbstractButton::clicked, this, [this] {
        if (saving_) return;
        setSaving(true);
        // The callback may arrive after this widget has been destroyed, for instance when the
        // store has moved on to the next step; the guarded pointer then turns it into a no-op.
        QPointer<QuestionnaireActions> self(this);
        store_([self] {
            if (self) self->setSaving(false);
        });
    });
    column->addWidget(continue_);

    skip_ = new OnboardingTextButton(copy.text("onboarding.skip"));
    skip_->setObjectName(QStringLiteral("questionnaireSkip"));
    connect(skip_, &QAbstractButton::clicked, this, [this, skip = std::move(skip)] {
        if (!saving_) skip();
    });
    column->addWidget(skip_);
}

void QuestionnaireActions::setSaving(bool saving) {
    saving_ = saving;
    continue_->setEnabled(!saving);
    // A skip during the store call would be overtaken by the call's own step when it ends.
    skip_->setEnabled(!saving);
    continue_->setText(KavrelCopy::shared().text(saving ? "common.busy" : "onboarding.referral.cta"));
    // Follows the visible text, so assistive technology also hears the busy state.
    continue_->setAccessibleName(continue_->text());
}

}  // namespace kavrel
