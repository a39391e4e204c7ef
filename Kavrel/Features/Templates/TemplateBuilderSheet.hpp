#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class KavrelButton;
class KavrelLabel;
class KavrelModalHost;
class TemplateBuilderForm;
class TemplatePreviewPane;

/// The modal template editor: the settings on the left (`TemplateBuilderForm`), a live preview
/// of the report mail on the right, and a footer with the one message, close and save.
///
/// Nothing is stored before a save. A save runs off the UI thread and, once it succeeds,
/// reports the note and closes through its callbacks even when the sheet has gone meanwhile.
class TemplateBuilderSheet final : public QWidget {
    Q_OBJECT
public:
    TemplateBuilderSheet(std::shared_ptr<TemplateService> service, std::optional<PromptTemplate> existing,
                         std::optional<std::string> organizationId, std::vector<SubTeam> subTeams,
                         std::function<void(const QString&)> onSaved, std::function<void()> close,
                         QWidget* parent = nullptr);
    ~TemplateBuilderSheet() override;

    /// The settings as they start: the stored ones, or the defaults for the template's name,
    /// scope and group. Terms without an id get one, so each can be removed alone.
    static TemplateBuilderConfig startConfig(const std::optional<PromptTemplate>& existing);
    /// Texts of the save's validation problems, as shown in the footer.
    static QString validationText(TemplateBuilderConfig::ValidationError error);

    const TemplateBuilderConfig& config() const;
    const std::optional<QString>& validationError() const { return validationError_; }
    bool isSaving() const { return saving_; }
    TemplateBuilderForm* form() const { return form_; }
    KavrelModalHost* host() const { return host_; }
    TemplatePreviewPane* preview() const { return preview_; }

    void save();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildFooter();
    void setValidationError(std::optional<QString> text);
    void setSaving(bool saving);

    std::shared_ptr<TemplateService> service_;
    std::optional<PromptTemplate> existing_;
    std::optional<std::string> organizationId_;
    std::function<void(const QString&)> onSaved_;
    std::function<void()> close_;

    std::optional<QString> validationError_;
    bool saving_ = false;
    /// The template a save stored although its group access failed: later saves update it
    /// instead of storing a second one.
    std::optional<std::string> savedTemplateId_;

    TemplateBuilderForm* form_ = nullptr;
    TemplatePreviewPane* preview_ = nullptr;
    KavrelModalHost* host_ = nullptr;
    KavrelLabel* footerMessage_ = nullptr;
    KavrelButton* closeButton_ = nullptr;
    KavrelButton* saveButton_ = nullptr;
};

}  // namespace kavrel
