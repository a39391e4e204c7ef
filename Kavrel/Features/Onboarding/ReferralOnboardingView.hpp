#pragma once

#include "KavrelCore/Auth/ReferralOption.hpp"

#include <QWidget>

#include <string>
#include <string_view>

namespace kavrel {

class AppModel;
class OnboardingChoiceList;
class QuestionnaireActions;

/// The first questionnaire step: how the user heard of the product, one answer from a grouped
/// list, stored through the model; skippable.
class ReferralOnboardingView final : public QWidget {
    Q_OBJECT
public:
    explicit ReferralOnboardingView(AppModel& model, QWidget* parent = nullptr);

    /// The catalogue keys of an answer and of a group title (the Dutch text is the fixed one).
    static std::string optionKey(ReferralOption option);
    static std::string groupKey(std::string_view category);

    OnboardingChoiceList* choices() const { return choices_; }
    QuestionnaireActions* actions() const { return actions_; }

private:
    AppModel& model_;
    OnboardingChoiceList* choices_;
    QuestionnaireActions* actions_;
};

}  // namespace kavrel
