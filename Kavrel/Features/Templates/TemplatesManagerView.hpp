#pragma once

#include "Kavrel/Model/BackgroundTasks.hpp"
#include "Kavrel/Model/MainThread.hpp"
#include "KavrelCore/Team/Workspace.hpp"
#include "KavrelCore/Templates/PromptTemplate.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelCard;
class KavrelLabel;
class KavrelModalRouter;
class TemplateRow;

/// The organisation's own templates with their generation state, and for managers the actions
/// new, edit, retry, duplicate, make default and delete. While a template is being generated
/// the list reloads every 5 s of the app's clock, and after a failed reload it retries at the
/// same pace; both stop while the view is hidden.
///
/// Every reload is numbered and only the newest one's answer is applied, so a slow older answer
/// never replaces a newer list. A failed reload keeps the list it had and says so.
class TemplatesManagerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double pollSeconds = 5;
    static constexpr double savedNoteSeconds = 6;

    TemplatesManagerView(AppModel& model, KavrelModalRouter& modals, std::shared_ptr<TemplateService> service,
                         std::optional<Workspace> workspace, bool canManage, std::vector<SubTeam> subTeams,
                         QWidget* parent = nullptr);
    ~TemplatesManagerView() override;

    /// New organisation, rights or groups from a later team snapshot; the list stays.
    void setContext(std::optional<Workspace> workspace, bool canManage, std::vector<SubTeam> subTeams);

    /// Lists the templates again; the answer arrives later on the UI thread.
    void reload();
    /// Shows the builder for a new template (none) or for `item`.
    void presentBuilder(const std::optional<PromptTemplate>& item);

    /// Who sees a template: the whole organisation, named groups, or Kavrey's own.
    static QString accessLabel(const PromptTemplate& item, const std::vector<SubTeam>& subTeams);

    const std::vector<PromptTemplate>& templates() const { return templates_; }
    const std::optional<QString>& infoText() const { return infoText_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool canManage() const { return canManage_; }
    /// Whether a next reload is waiting on the clock.
    bool isPolling() const { return pollTask_.isStarted(); }
    /// The row of template `id`, when listed.
    TemplateRow* row(const std::string& id) const;
    KavrelButton* newButton() const { return newButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadThen(std::function<void()> done);
    void applyListing(std::uint64_t number, std::expected<std::vector<PromptTemplate>, TemplateFailure> listing);
    void schedulePoll();
    void stopPolling();
    void savedNote(const QString& note);
    /// Runs one template operation off the UI thread; reloads on success, else shows the
    /// failure's text (none: reloads anyway).
    void runAction(std::function<std::expected<void, TemplateFailure>()> work,
                   std::function<std::optional<QString>(const TemplateFailure&)> failureText);
    void retryGeneration(const PromptTemplate& item);
    void duplicate(const PromptTemplate& item);
    void makeDefault(const PromptTemplate& item);
    void remove(const PromptTemplate& item);
    void setErrorText(std::optional<QString> text);
    void rebuildBanners();
    void buildList();
    /// The listed template of `id`, or null.
    const PromptTemplate* listed(const std::string& id) const;
    TemplateRow* makeRow(const std::string& id);
    void refreshList();

    AppModel& model_;
    KavrelModalRouter& modals_;
    std::shared_ptr<TemplateService> service_;
    std::optional<Workspace> workspace_;
    bool canManage_;
    std::vector<SubTeam> subTeams_;

    std::vector<PromptTemplate> templates_;
    std::optional<QString> infoText_;
    std::optional<QString> errorText_;
    std::uint64_t reloadNumber_ = 0;
    std::uint64_t pollNumber_ = 0;
    bool shown_ = false;

    KavrelButton* newButton_ = nullptr;
    QVBoxLayout* banners_ = nullptr;
    QVBoxLayout* listSlot_ = nullptr;
    KavrelCard* emptyCard_ = nullptr;
    QWidget* group_ = nullptr;
    KavrelLabel* groupTitle_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    /// The rows in shown order, and the rules between them.
    std::vector<TemplateRow*> rowList_;
    std::vector<QWidget*> hairlines_;

    WeakReceiver receiver_{this};
    Task pollTask_;
    BackgroundTasks tasks_;
};

}  // namespace kavrel
