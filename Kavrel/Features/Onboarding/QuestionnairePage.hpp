#pragma once

#include "Kavrel/Features/Onboarding/OnboardingChoiceList.hpp"
#include "Kavrel/Features/Onboarding/QuestionnaireActions.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kavrel {

/// The page both questionnaire steps share: an optional back link, the question as a title
/// with a question mark, its choices, and continue and skip below them.
class QuestionnairePage final : public QWidget {
    Q_OBJECT
public:
    struct Back {
        QString objectName;
        std::function<void()> action;
    };

    QuestionnairePage(const QString& question, std::vector<OnboardingChoiceList::Group> groups,
                      QuestionnaireActions::Store store, std::function<void()> skip, std::optional<Back> back,
                      QWidget* parent = nullptr);

    OnboardingChoiceList* choices() const { return choices_; }
    QuestionnaireActions* actions() const { return actions_; }

private:
    OnboardingChoiceList* choices_;
    QuestionnaireActions* actions_;
};

}  // namespace kavrel
