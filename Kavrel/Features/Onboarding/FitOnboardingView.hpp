#pragma once

#include "KavrelCore/Auth/FitOption.hpp"

#include <QWidget>

#include <string>

namespace kavrel {

class AppModel;
class OnboardingChoiceList;
class QuestionnaireActions;

/// The second questionnaire step: the user's sector, one answer with a sub-line each, stored
/// through the model; skippable, with a way back to the first question.
class FitOnboardingView final : public QWidget {
    Q_OBJECT
public:
    explicit FitOnboardingView(AppModel& model, QWidget* parent = nullptr);

    /// The catalogue keys of an answer and of its sub-line (the Dutch texts are the fixed ones).
    static std::string optionKey(FitOption option);
    static std::string subKey(FitOption option);

    OnboardingChoiceList* choices() const { return choices_; }
    QuestionnaireActions* actions() const { return actions_; }

private:
    AppModel& model_;
    OnboardingChoiceList* choices_;
    QuestionnaireActions* actions_;
};

}  // namespace kavrel
