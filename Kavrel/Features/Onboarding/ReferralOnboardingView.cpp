#include "Kavrel/Features/Onboarding/ReferralOnboardingView.hpp"

#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/OnboardingChoiceList.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Onboarding/QuestionnaireActions.hpp"
#include "KavrelCore/Auth/ReferralOption.hpp"

#include <QVBoxLayout>

namespace kavrel {
namespace {

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::vector<OnboardingChoiceList::Group> referralGroups() {
    std::vector<OnboardingChoiceList::Group> groups;
    for (const ReferralOptionGroup& group : groupedReferralOptions()) {
        OnboardingChoiceList::Group shown{QString::fromStdString(group.category), {}};
        for (ReferralOption option : group.options) shown.choices.push_back({fromView(dutchLabel(option)), std::nullopt});
        groups.push_back(std::move(shown));
    }
    return groups;
}

// The list's rows count through the groups in order.
std::optional<ReferralOption> optionAt(std::optional<int> index) {
    if (!index) return std::nullopt;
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
    auto* frame = new OnboardingFrame(440);
    outer->addWidget(frame);

    frame->add(new V7Title(KavrelCopy::shared().text("mac.referral_title"), QStringLiteral("?"), std::nullopt, 28, true, 20));
    choices_ = new OnboardingChoiceList(referralGroups());
    choices_->setObjectName(QStringLiteral("referralChoices"));
    frame->add(choices_);
    actions_ = new QuestionnaireActions(
        [this](std::function<void()> done) { model_.completeReferralStep(optionAt(choices_->selected()), std::move(done)); },
        [this] { model_.setOnboardingStep(OnboardingStep::fit()); });
    frame->add(actions_, 16);
    frame->addFlexibleSpace(0);
}

}  // namespace kavrel
