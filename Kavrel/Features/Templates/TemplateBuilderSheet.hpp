#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QPlainTextEdit;
class QVBoxLayout;

namespace kavrel {

class BuilderAddButton;
class BuilderChip;
class BuilderSegmentRow;
class KavrelButton;
class KavrelLabel;
class KavrelModalHost;
class KavrelTextField;
class KeyedWidgetList;
struct SegmentOption;
class SectionRow;
class TemplatePreviewPane;

/// The modal template editor: eleven blocks of settings on the left, a live preview of the
/// report mail on the right, and a footer with the one message, close and save.
///
/// It edits one `TemplateBuilderConfig`; nothing is stored before a save. A save runs off the
/// UI thread and, once it succeeds, reports the note and closes through its callbacks even when
/// the sheet has gone meanwhile.
class TemplateBuilderSheet final : public QWidget {
public:
    enum class AddKind { type, goal, section, term };

    TemplateBuilderSheet(std::shared_ptr<TemplateService> service, std::optional<PromptTemplate> existing,
                         std::optional<std::string> organizationId, std::vector<SubTeam> subTeams,
                         std::function<void(const QString&)> onSaved, std::function<void()> close,
                         QWidget* parent = nullptr);
    ~TemplateBuilderSheet() override;

    /// The settings as they start: the stored ones, or the defaults for the template's name,
    /// scope and group. Terms without an id get one, so each can be removed alone.
    static TemplateBuilderConfig startConfig(const std::optional<PromptTemplate>& existing);

    const TemplateBuilderConfig& config() const { return config_; }
    const std::optional<QString>& validationError() const { return validationError_; }
    bool isSaving() const { return saving_; }
    std::optional<AddKind> openAddKind() const { return addKind_; }
    /// The id of the section whose row a drag hovers over.
    std::optional<std::string> dropTargetSectionId() const;
    KavrelModalHost* host() const { return host_; }
    TemplatePreviewPane* preview() const { return preview_; }

    void save();
    void beginAdd(AddKind kind);
    void commitAdd();
    void cancelAdd();
    /// Moves a dragged section to the place of the section that row `ontoKey` shows. The dragged
    /// one is the section of row `draggedKey` when the drag came from a row of this list, else
    /// the first section with `draggedId`. False when either names no section or both are the same.
    bool dropSection(const std::optional<std::string>& draggedId, const std::optional<std::string>& draggedKey,
                     const std::string& ontoKey);
    /// Outlines the row with key `rowKey` (none: no row) as where a drag would land.
    void setDropTarget(const std::optional<std::string>& rowKey);
    /// Clears the drop target only when it is still the row `rowKey`.
    void leaveDropTarget(const std::string& rowKey);

    /// Texts of the save's validation problems, as shown in the footer.
    static QString validationText(TemplateBuilderConfig::ValidationError error);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static constexpr int editorWidth = 448;
    static constexpr int editorTrailingInset = 16;

    struct InlineAdd {
        QWidget* row = nullptr;
        KavrelTextField* field = nullptr;
    };

    /// Handles Escape while an inline add field has the focus: true when it took the event.
    bool escapeInAddField(QEvent* event);

    QWidget* buildEditor();
    QWidget* buildFooter();
    QVBoxLayout* newBlock(QVBoxLayout* editor);
    KavrelLabel* builderLabel(const QString& title, bool required) const;
    QWidget* mutedNote(const QString& text) const;
    QWidget* infoButton(std::function<void()> action) const;
    QWidget* helpNote(const QString& text) const;
    QWidget* inlineAdd(AddKind kind);
    QWidget* listHolder(QVBoxLayout* block);
    /// A segment row in a holder of its own, writing `field` when an option is chosen.
    BuilderSegmentRow* segmentRow(QVBoxLayout* block, std::vector<SegmentOption> options,
                                  std::string TemplateBuilderConfig::*field, bool tall);
    /// The chips of a block in `holder`, flowing over as many lines as they need.
    static std::unique_ptr<KeyedWidgetList> chipFlow(QWidget* holder);
    BuilderChip* makeTypeChip(const TemplateBuilderConfig::IdLabel& type, const std::string& key, bool removable);
    QWidget* makeTermChip(const TemplateBuilderConfig::Term& term, const std::string& key);

    // The keys of each list's entries (`EntryKeys`): a widget keeps showing its own entry and
    // acts on it, also where stored settings repeat an id.
    std::vector<std::string> typeKeys() const;
    std::vector<std::string> goalKeys() const;
    std::vector<std::string> sectionKeys() const;
    std::vector<std::string> termKeys() const;
    /// Whether a type's chip has a remove button: own types, while more than one type is left.
    bool typeRemovable(const TemplateBuilderConfig::IdLabel& type) const;

    void nameSection(QVBoxLayout* editor);
    void titleFormatSection(QVBoxLayout* editor);
    void typeSection(QVBoxLayout* editor);
    void goalsSection(QVBoxLayout* editor);
    void lengthSection(QVBoxLayout* editor);
    void sectionsSection(QVBoxLayout* editor);
    void quotesSection(QVBoxLayout* editor);
    void styleSection(QVBoxLayout* editor);
    void termsSection(QVBoxLayout* editor);
    void contextSection(QVBoxLayout* editor);
    void visibilitySection(QVBoxLayout* editor);

    void fillTypes();
    void fillGoals();
    void fillSegments();
    void fillSections();
    void fillQuotes();
    void fillTerms();
    void fillVisibility();
    QString visibilityLabel() const;

    /// The settings changed: bring what shows them up to date in place, and the preview.
    void changed();
    void setValidationError(std::optional<QString> text);
    void setSaving(bool saving);
    /// Removes the type of the chip with `key`; a removed choice goes to the first type left.
    void removeType(const std::string& key);

    std::shared_ptr<TemplateService> service_;
    std::optional<PromptTemplate> existing_;
    std::optional<std::string> organizationId_;
    std::vector<SubTeam> subTeams_;
    std::function<void(const QString&)> onSaved_;
    std::function<void()> close_;

    TemplateBuilderConfig config_;
    std::optional<AddKind> addKind_;
    bool showTypeInfo_ = false;
    bool showTermInfo_ = false;
    std::optional<std::string> dropTargetRowKey_;
    std::optional<QString> validationError_;
    bool saving_ = false;
    /// A line edit acted on the Return key that reaches the sheet next.
    bool returnHandled_ = false;
    /// The template a save stored although its group access failed: later saves update it
    /// instead of storing a second one.
    std::optional<std::string> savedTemplateId_;

    KavrelModalHost* host_ = nullptr;
    TemplatePreviewPane* preview_ = nullptr;
    KavrelLabel* footerMessage_ = nullptr;
    KavrelButton* closeButton_ = nullptr;
    KavrelButton* saveButton_ = nullptr;
    std::map<AddKind, InlineAdd> inlineAdds_;
    QWidget* typeHelp_ = nullptr;
    QWidget* termHelp_ = nullptr;
    // Each list keeps its widgets by the id of what they show, across every change.
    std::unique_ptr<KeyedWidgetList> typeChips_;
    BuilderAddButton* addTypeChip_ = nullptr;
    std::unique_ptr<KeyedWidgetList> goalChips_;
    BuilderAddButton* addGoalChip_ = nullptr;
    BuilderSegmentRow* titleFormat_ = nullptr;
    BuilderSegmentRow* length_ = nullptr;
    BuilderSegmentRow* tone_ = nullptr;
    BuilderSegmentRow* participants_ = nullptr;
    std::unique_ptr<KeyedWidgetList> sectionList_;
    std::vector<SectionRow*> sectionRows_;
    QWidget* terms_ = nullptr;
    std::unique_ptr<KeyedWidgetList> termChips_;
    BuilderChip* visibleAllChip_ = nullptr;
    std::vector<std::pair<std::string, BuilderChip*>> visibilityChips_;
    QWidget* quotesToggle_ = nullptr;
    KavrelLabel* visibilitySummary_ = nullptr;
    QPlainTextEdit* context_ = nullptr;
    QWidget* contextPlaceholder_ = nullptr;
};

}  // namespace kavrel
