/*
 * Asks one questionnaire question and hands the answer to the model. The rows come from
 * allFitOptions, with their texts looked up in the copy catalogue, and QuestionnairePage carries
 * the callbacks that store the answer or move the model to another onboarding step.
 */
#include "Kavrel/Features/Onboarding/FitOnboardingView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/Onboarding/QuestionnairePage.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/FitOption.hpp"

#include <QVBoxLayout>

namespace kavrel {

std::string FitOnboardingView::optionKey(FitOption option) { return "onboarding.fit.opt." + std::string(rawValue(option)); }

std::string FitOnboardingView::subKey(FitOption option) { return "onboarding.fit.sub." + std::string(rawValue(option)); }

namespace {

std::vector<OnboardingChoiceList::Group> fitGroups() {
    const KavrelCopy& copy = KavrelCopy::shared();
    OnboardingChoiceList::Group group;
    for (FitOption option : allFitOptions)
        group.choices.push_back({copy.text(FitOnboardingView::optionKey(option)), copy.text(FitOnboardingView::subKey(option))});
    // A single group without a category keeps row n equal to position n in allFitOptions, which
    // the lookup in the constructor relies on.
    return {group};
}

}  // namespace

FitOnboardingView::FitOnboardingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("fitOnboardingView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QuestionnairePage(
        KavrelCopy::shared().text("mac.fit_title"), fitGroups(),
        [this](std::function<void()> done) {
            // Row 2 yields the third entry of allFitOptions; with no row chosen, nullopt is passed
            // on. choices_ is read when the callback runs, because it is assigned only after the
            // page exists.
            const auto index = choices_->selected();
            model_.completeFitStep(index ? std::optional(allFitOptions.at(size_t(*index))) : std::nullopt, std::move(done));
        },
        [this] { model_.setOnboardingStep(OnboardingStep::ready()); },
        QuestionnairePage::Back{QStringLiteral("fitBack"), [this] { model_.setOnboardingStep(OnboardingStep::referral()); }});
    outer->addWidget(page);
    choices_ = page->choices();
    choices_->setObjectName(QStringLiteral("fitChoices"));
    actions_ = page->actions();
}

}  // namespace kavrel
