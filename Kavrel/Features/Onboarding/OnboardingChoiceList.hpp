#pragma once

#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"

#include <optional>
#include <vector>

namespace kavrel {

/// The answer list of a questionnaire step: groups of selectable rows (each group optionally
/// under an eyebrow title) in a scroll area of at most 400 high. One answer at a time; once
/// chosen, an answer can only be changed, not cleared.
class OnboardingChoiceList final : public KavrelScrollArea {
    Q_OBJECT
public:
    struct Choice {
        QString title;
        std::optional<QString> subtitle;
    };
    struct Group {
        std::optional<QString> category;
        std::vector<Choice> choices;
    };

    /// Rows are named "choice-<n>", counting through all groups.
    explicit OnboardingChoiceList(std::vector<Group> groups, QWidget* parent = nullptr);

    std::optional<int> selected() const { return selected_; }

    /// As high as the rows, up to the list's 400: the page gives it that room before any
    /// flexible space, so the list is not cut short above empty space.
    QSize sizeHint() const override;

private:
    void rebuild();

    static constexpr int maximumListHeight = 400;

    std::vector<Group> groups_;
    std::optional<int> selected_;
};

}  // namespace kavrel
