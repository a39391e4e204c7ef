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
    const std::optional<std::string>& dropTargetSectionId() const { return dropTargetSectionId_; }
    KavrelModalHost* host() const { return host_; }
    TemplatePreviewPane* preview() const { return preview_; }

    void save();
    void beginAdd(AddKind kind);
    void commitAdd();
    void cancelAdd();
    /// Moves the dragged section to the target's place; false when either id names no section
    /// or both are the same.
    bool dropSection(const std::optional<std::string>& draggedId, const std::string& onto);
    void setDropTarget(const std::optional<std::string>& sectionId);
    /// Clears the drop target only when it is still `sectionId`.
    void leaveDropTarget(const std::string& sectionId);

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
    BuilderChip* makeTypeChip(const TemplateBuilderConfig::IdLabel& type, bool removable);
    QWidget* makeTermChip(const TemplateBuilderConfig::Term& term);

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
    void removeType(const std::string& id);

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
    std::optional<std::string> dropTargetSectionId_;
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
