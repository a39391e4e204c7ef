#pragma once

#include <QWidget>

namespace kavrel {

class AppModel;
class OnboardingChoiceList;
class QuestionnaireActions;

/// The first questionnaire step: how the user heard of the product, one answer from a grouped
/// list, stored through the model; skippable.
class ReferralOnboardingView final : public QWidget {
public:
    explicit ReferralOnboardingView(AppModel& model, QWidget* parent = nullptr);

    OnboardingChoiceList* choices() const { return choices_; }
    QuestionnaireActions* actions() const { return actions_; }

private:
    AppModel& model_;
    OnboardingChoiceList* choices_;
    QuestionnaireActions* actions_;
};

}  // namespace kavrel
