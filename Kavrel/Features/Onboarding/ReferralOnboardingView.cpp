/*
 * Shows the referral options as grouped choices and turns the selected row back into an option
 * when the user continues. referralGroups() and optionAt() both walk groupedReferralOptions() in
 * the same order, and that shared order is all that links a row to its option. Skipping moves to
 * the fit step without storing an answer.
 */
#include "Kavrel/Features/Onboarding/ReferralOnboardingView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/Onboarding/QuestionnairePage.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/ReferralOption.hpp"

#include <QVBoxLayout>

namespace kavrel {

std::string ReferralOnboardingView::optionKey(ReferralOption option) { return "onboarding.referral.opt." + std::string(rawValue(option)); }

std::string ReferralOnboardingView::groupKey(std::string_view category) {
    // Lower-cases the category, so "Social" would give "onboarding.referral.group.social". The
    // size is passed along because a string_view need not end in a null character.
    return "onboarding.referral.group." + QString::fromUtf8(category.data(), qsizetype(category.size())).toLower().toStdString();
}

namespace {

std::vector<OnboardingChoiceList::Group> referralGroups() {
    std::vector<OnboardingChoiceList::Group> groups;
    const KavrelCopy& copy = KavrelCopy::shared();
    for (const ReferralOptionGroup& group : groupedReferralOptions()) {
        OnboardingChoiceList::Group shown{copy.text(ReferralOnboardingView::groupKey(group.category)), {}};
        for (ReferralOption option : group.options) shown.choices.push_back({copy.text(ReferralOnboardingView::optionKey(option)), std::nullopt});
        groups.push_back(std::move(shown));
    }
    return groups;
}

// The list's rows count through the groups in order.
std::optional<ReferralOption> optionAt(std::optional<int> index) {
    if (!index) return std::nullopt;
    // Counts across group borders: with groups of 3 and 2 options, index 3 is the first option of
    // the second group. An index past the last option gives no answer.
    int position = 0;
    for (const ReferralOptionGroup& group : groupedReferralOptions()) {
        for (ReferralOption option : group.options) {
            if (position++ == *index) return option;
        }
    }
    return std::nullopt;
}

}  // namespace

ReferralOnboardingView::ReferralOnboardingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("referralOnboardingView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The store callback reads choices_ only when continue is clicked, by which time the
    // assignment below has been made.
    auto* page = new QuestionnairePage(
        KavrelCopy::shared().text("mac.referral_title"), referralGroups(),
        [this](std::function<void()> done) { model_.completeReferralStep(optionAt(choices_->selected()), std::move(done)); },
        [this] { model_.setOnboardingStep(OnboardingStep::fit()); }, std::nullopt);
    outer->addWidget(page);
    choices_ = page->choices();
    choices_->setObjectName(QStringLiteral("referralChoices"));
    actions_ = page->actions();
}

}  // namespace kavrel
