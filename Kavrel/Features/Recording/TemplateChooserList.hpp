#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"

#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class RecordingCoordinator;
class TemplateRecentsStore;
class TemplateRowButton;

/// The section a chooser row stands in.
enum class TemplateKiesSectie { recent, organisatie, systeem };

/// The report templates to choose from during speaker review, in a list at most 380 points high:
/// the automatic choice first, then the recently used, the organisation's and the system's
/// templates. A tap makes that template the recording's choice at once.
class TemplateChooserList final : public KavrelScrollArea {
    Q_OBJECT
public:
    /// `onChosen` runs after every choice (the screen redraws what depends on it).
    TemplateChooserList(std::shared_ptr<RecordingCoordinator> coordinator,
                        std::shared_ptr<TemplateRecentsStore> recents, std::vector<PromptTemplate> templates,
                        std::optional<std::string> openSelectionId, std::function<void()> onChosen = {},
                        QWidget* parent = nullptr);

    const std::vector<TemplateRowButton*>& rows() const { return rows_; }
    std::optional<TemplateKiesSectie> pickSectie() const { return pickSectie_; }

    /// Whether a row of `id` in `sectie` shows as the choice, given the coordinator's `current`.
    static bool isSelected(const std::optional<std::string>& id, const std::optional<std::string>& current,
                           const std::optional<TemplateKiesSectie>& sectie,
                           const std::optional<TemplateKiesSectie>& pickSectie);

    QSize sizeHint() const override;

private:
    void choose(const std::optional<std::string>& id, std::optional<TemplateKiesSectie> sectie);
    void refreshSelection();

    std::shared_ptr<RecordingCoordinator> coordinator_;
    std::function<void()> onChosen_;
    std::optional<TemplateKiesSectie> pickSectie_;
    std::vector<TemplateRowButton*> rows_;
};

}  // namespace kavrel
