#pragma once

#include "Kavrel/Features/Team/TeamPageData.hpp"
#include "Kavrel/Features/Team/TeamTab.hpp"
#include "KavrelCore/Team/TeamSnapshot.hpp"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelModalRouter;
class TeamCenter;
class TeamLogoLoader;
class TeamMembersTab;
class TeamOverviewTab;
class TeamWorkspaceService;
class V7Segmented;

/// What the team page works with: the team service, the shared organisation cache, the
/// signed-in user's id (for the own role) and the logo loader.
struct TeamSectionServices {
    std::shared_ptr<TeamWorkspaceService> team;
    std::shared_ptr<TeamCenter> center;
    std::function<std::optional<std::string>()> userId;
    std::shared_ptr<const TeamLogoLoader> logos;

    /// The model's services and session.
    static TeamSectionServices from(AppModel& model);
};

/// The team page of the main window: loads the organisation from the shared cache, shows the
/// start card to a user without one, or the overview, members, templates and organisation
/// tabs; presents the team sheets through the modal router and reloads after every change.
///
/// The templates tab shows the templates area's page, which the window shell hands in as
/// `makeTemplatesTab` (none: the tab stays empty).
class TeamSectionView final : public QWidget {
    Q_OBJECT
public:
    TeamSectionView(AppModel& model, KavrelModalRouter& modals, std::function<QWidget*()> makeTemplatesTab,
                    QWidget* parent = nullptr);
    TeamSectionView(TeamSectionServices services, AppModel& model, KavrelModalRouter& modals, bool embedded,
                    std::function<QWidget*()> makeTemplatesTab, QWidget* parent = nullptr);
    ~TeamSectionView() override;

    /// Loads the organisation (a cached snapshot at once unless `force`). Only the answer of
    /// the newest load is applied.
    /// `done`, when given, runs once this load has answered (shown or not).
    void reload(bool force, std::function<void()> done = {});
    void apply(const TeamSnapshot& snapshot);

    void presentTeamOnboarding();
    void presentInvite();
    void presentMemberDetail(const TeamMember& member);
    void presentGroupDetail(const SubTeam& group);

    TeamTab tab() const { return tab_; }
    void setTab(TeamTab tab);
    MembersMode membersMode() const { return membersMode_; }
    void setMembersMode(MembersMode mode);

    bool loaded() const { return loaded_; }
    /// The first load failed and nothing was shown yet: the page offers a retry.
    bool loadFailed() const { return loadFailed_; }
    const TeamPageData& data() const { return data_; }
    OrgRole myRole() const { return data_.myRole; }
    bool canManage() const { return data_.canManage(); }
    /// Loads started and not yet answered.
    int reloadsRunning() const { return reloadsRunning_; }
    /// The members tab's users view; null until the page shows the tabs.
    TeamMembersTab* membersTab() const { return membersTab_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void revoke(const TeamInvite& invite);
    OrgRole roleIn(const std::vector<TeamMember>& members) const;
    std::function<void()> closeAction();
    std::function<void()> changedAction();

    // The content of each tab, one place each, so the embedded views of other screens are made
    // where they belong.
    QWidget* makeStartCard();
    TeamOverviewTab* makeOverviewTab();
    QWidget* makeUsersView();
    QWidget* makeGroupsView();
    QWidget* makeTemplatesTab();
    QWidget* makeOrganizationTab();

    TeamSectionServices services_;
    AppModel& model_;
    QPointer<KavrelModalRouter> modals_;
    bool embedded_;
    std::function<QWidget*()> templatesTab_;

    TeamTab tab_ = TeamTab::overview;
    MembersMode membersMode_ = MembersMode::users;
    TeamPageData data_;
    bool loaded_ = false;
    bool loadFailed_ = false;
    bool shownSnapshot_ = false;
    std::uint64_t reloadsStarted_ = 0;
    int reloadsRunning_ = 0;

    QVBoxLayout* body_ = nullptr;
    QWidget* tabsPage_ = nullptr;
    V7Segmented* tabControl_ = nullptr;
    QVBoxLayout* tabContent_ = nullptr;
    TeamOverviewTab* overview_ = nullptr;
    QWidget* membersPage_ = nullptr;
    V7Segmented* modeControl_ = nullptr;
    TeamMembersTab* membersTab_ = nullptr;
    QWidget* groupsView_ = nullptr;
    QWidget* templates_ = nullptr;
    QWidget* organization_ = nullptr;
    QWidget* state_ = nullptr;
};

}  // namespace kavrel
