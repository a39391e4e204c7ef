/*
 * Assembles a questionnaire step from its parts and keeps pointers to the choice list and the
 * actions, so the owning step can read the selection and name the widgets. It holds no answer
 * logic: the store, skip and back callbacks are moved on to the widgets that run them.
 */
#include "Kavrel/Features/Onboarding/QuestionnairePage.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"

#include <QVBoxLayout>

namespace kavrel {

QuestionnairePage::QuestionnairePage(const QString& question, std::vector<OnboardingChoiceList::Group> groups,
                                     QuestionnaireActions::Store store, std::function<void()> skip,
                                     std::optional<Back> back, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new OnboardingFrame(440);
    outer->addWidget(frame);
    // The page has no flexible space of its own: the column sits centred in the window.
    frame->addFlexibleSpace(0);

    // Without a back link neither the button nor its 16 of spacing is added, so the title moves up
    // to be the first block.
    if (back) {
        auto* button = new OnboardingBackButton(KavrelCopy::shared().text("auth.back_from_forgot"));
        button->setObjectName(back->objectName);
        connect(button, &QAbstractButton::clicked, this, std::move(back->action));
        frame->add(button);
        frame->column()->addSpacing(16);
    }
    // No block here is given an entrance index, so none of them takes part in the staggered
    // fade-in.
    frame->add(new V7Title(question, QStringLiteral("?"), std::nullopt, 28, true, 20));
    choices_ = new OnboardingChoiceList(std::move(groups));
    frame->add(choices_);
    actions_ = new QuestionnaireActions(std::move(store), std::move(skip));
    frame->add(actions_, 16);
    frame->addFlexibleSpace(0);
}

}  // namespace kavrel
