#pragma once

#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class BuilderContextBlock;
class BuilderGoalsBlock;
class BuilderInlineAdd;
class BuilderSectionsBlock;
class BuilderSegmentRow;
class BuilderTermsBlock;
class BuilderTypesBlock;
class BuilderVisibilityBlock;
struct SegmentOption;

/// The editing column of the template builder: the eleven blocks of settings, top to bottom,
/// over one `TemplateBuilderConfig` that it owns. Every change brings what shows the settings
/// up to date in place and is announced; nothing is stored here.
///
/// Own types, goals, sections and terms are typed into an inline add field under their list;
/// at most one such field is open, and Escape in it gives up that field only.
class TemplateBuilderForm final : public QWidget {
    Q_OBJECT
public:
    enum class AddKind { type, goal, section, term };

    /// The column's width, and the room it keeps on its trailing side.
    static constexpr int width = 448;
    static constexpr int trailingInset = 16;

    TemplateBuilderForm(TemplateBuilderConfig config, std::vector<SubTeam> groups, QWidget* parent = nullptr);
    ~TemplateBuilderForm() override;

    const TemplateBuilderConfig& config() const { return config_; }

    std::optional<AddKind> openAddKind() const { return addKind_; }
    /// Opens the add field of `kind`; one that was open closes and loses what it held.
    void beginAdd(AddKind kind);
    /// Adds what the open field holds (trimmed of spaces and tabs) and closes it; an empty
    /// value only closes it. A term that cannot be read keeps the field open (`termRefused`).
    void commitAdd();
    void cancelAdd();

    BuilderSectionsBlock* sections() const { return sections_; }

signals:
    /// The settings changed.
    void configChanged();
    /// A typed term could not be read; `reason` says how to write one.
    void termRefused(const QString& reason);
    /// A typed term was added.
    void termAdded();
    /// Return in the name field.
    void saveRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nameBlock(QVBoxLayout* column);
    void titleFormatBlock(QVBoxLayout* column);
    void lengthBlock(QVBoxLayout* column);
    void quotesBlock(QVBoxLayout* column);
    void styleBlock(QVBoxLayout* column);
    /// A segment row in a holder of its own in `block`, writing `field` when an option is chosen.
    BuilderSegmentRow* segmentRow(QVBoxLayout* block, std::vector<SegmentOption> options,
                                  std::string TemplateBuilderConfig::*field, bool tall);
    /// The add field of `kind`, made hidden; the block of its list places it.
    BuilderInlineAdd* makeAdd(AddKind kind);

    /// A block changed the settings: bring every block and the preview up to date.
    void apply();

    TemplateBuilderConfig config_;
    std::optional<AddKind> addKind_;
    /// A line edit of the column acted on the Return key that reaches the column next.
    bool returnHandled_ = false;

    std::map<AddKind, BuilderInlineAdd*> adds_;
    BuilderSegmentRow* titleFormat_ = nullptr;
    BuilderSegmentRow* length_ = nullptr;
    BuilderSegmentRow* tone_ = nullptr;
    BuilderSegmentRow* participants_ = nullptr;
    QWidget* quotesToggle_ = nullptr;
    BuilderTypesBlock* types_ = nullptr;
    BuilderGoalsBlock* goals_ = nullptr;
    BuilderSectionsBlock* sections_ = nullptr;
    BuilderTermsBlock* terms_ = nullptr;
    BuilderContextBlock* context_ = nullptr;
    BuilderVisibilityBlock* visibility_ = nullptr;
};

}  // namespace kavrel
