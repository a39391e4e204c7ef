#include "Kavrel/Features/Onboarding/FitOnboardingView.hpp"

#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingChoiceList.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Onboarding/QuestionnaireActions.hpp"
#include "KavrelCore/Auth/FitOption.hpp"

#include <QVBoxLayout>

namespace kavrel {
namespace {

QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::vector<OnboardingChoiceList::Group> fitGroups() {
    OnboardingChoiceList::Group group;
    for (FitOption option : allFitOptions) group.choices.push_back({fromView(dutchLabel(option)), fromView(dutchSub(option))});
    return {group};
}

}  // namespace

FitOnboardingView::FitOnboardingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("fitOnboardingView"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new OnboardingFrame(440);
    outer->addWidget(frame);

    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("fitBack"));
    connect(back, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::referral()); });
    frame->add(back);
    frame->column()->addSpacing(16);

    frame->add(new V7Title(copy.text("mac.fit_title"), QStringLiteral("?"), std::nullopt, 28, true, 20));
    choices_ = new OnboardingChoiceList(fitGroups());
    choices_->setObjectName(QStringLiteral("fitChoices"));
    frame->add(choices_);
    actions_ = new QuestionnaireActions(
        [this](std::function<void()> done) {
            const auto index = choices_->selected();
            model_.completeFitStep(index ? std::optional(allFitOptions.at(size_t(*index))) : std::nullopt, std::move(done));
        },
        [this] { model_.setOnboardingStep(OnboardingStep::ready()); });
    frame->add(actions_, 16);
    frame->addFlexibleSpace(0);
}

}  // namespace kavrel
