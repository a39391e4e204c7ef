/*
 * Shows the team page as either a single state widget (waiting dots, failed load, start card) or
 * the tabs. reload fetches a snapshot in the background, apply copies it into data_, and render
 * turns the flags, data_, the chosen tab and the members mode into widgets. Clicks change those
 * fields and call render again, so what is visible is decided in one place. Sheets open through
 * the modal router and get two closures: one dismisses them, the other forces a reload after a
 * change.
 */
#include "Kavrel/Features/Team/TeamSectionView.hpp"

#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Team/InviteSheet.hpp"
#include "Kavrel/Features/Team/MemberDetailSheet.hpp"
#include "Kavrel/Features/Team/TeamFailureText.hpp"
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"
#include "Kavrel/Features/Team/TeamMembersTab.hpp"
#include "Kavrel/Features/Team/GroupDetailSheet.hpp"
#include "Kavrel/Features/Team/StartTeamCard.hpp"
#include "Kavrel/Features/Team/TeamGroupsTab.hpp"
#include "Kavrel/Features/Team/TeamOnboardingSheet.hpp"
#include "Kavrel/Features/Team/TeamOverviewTab.hpp"
#include "Kavrel/Features/Team/WorkspaceSettingsView.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QHBoxLayout>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QShowEvent>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString rawLabel(std::string_view raw) { return QString::fromLatin1(raw.data(), qsizetype(raw.size())); }

}  // namespace

TeamSectionServices TeamSectionServices::from(AppModel& model) {
    AppEnvironment& env = model.env();
    // The user id is a function and not a value, so each role lookup asks for the session of that
    // moment. Without a session manager or a session it gives no id, and roleIn then falls back to
    // a plain member.
    return {env.teamService(), env.teamCenter(),
            [sessions = env.sessionManager()]() -> std::optional<std::string> {
                if (!sessions) return std::nullopt;
                const auto session = sessions->session();
                if (!session) return std::nullopt;
                return session->user.id;
            },
            TeamLogoLoader::forModel(model)};
}

TeamSectionView::TeamSectionView(AppModel& model, KavrelModalRouter& modals, std::function<QWidget*()> makeTemplatesTab,
                                 QWidget* parent)
    : TeamSectionView(TeamSectionServices::from(model), model, modals, false, std::move(makeTemplatesTab), parent) {}

TeamSectionView::TeamSectionView(TeamSectionServices services, AppModel& model, KavrelModalRouter& modals,
                                 bool embedded, std::function<QWidget*()> makeTemplatesTab, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), model_(model), modals_(&modals), embedded_(embedded),
      templatesTab_(std::move(makeTemplatesTab)) {
    setObjectName(QStringLiteral("teamSection"));

    auto* scroll = new KavrelScrollArea(this);
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(680);
    auto* columnLayout = new QVBoxLayout(column);
    const int padding = embedded_ ? 0 : 24;
    columnLayout->setContentsMargins(padding, padding, padding, padding);
    columnLayout->setSpacing(16);
    if (!embedded_) columnLayout->addWidget(new V7Title(QStringLiteral("Team"), QString(), std::nullopt, 28, false, 20));
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(16);
    columnLayout->addLayout(body_);
    columnLayout->addStretch(1);
    // The column takes nearly all the width until it reaches its maximum of 680; what is left is
    // shared by the two sides. In a page 1000 wide that leaves about 160 on either side.
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setContent(page);

    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll);
    render();
}

TeamSectionView::~TeamSectionView() = default;

void TeamSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from the task bar is no return to the page: what is shown stays.
    if (event->spontaneous()) return;
    // With this value set, each return to the page goes to the templates tab, whatever tab was
    // chosen before.
    if (model_.env().environmentValue("KAVREL_DEMO_SECTION") == std::optional<std::string>("templates"))
        setTab(TeamTab::templates);
    // Not forced, so a cached snapshot is on screen at once while the refresh runs behind it.
    reload(false);
}

// `done` runs on both ways out: at once when there is no team center, otherwise when the load
// ends, even if its result was empty or outdated. Callers can therefore wait for it without
// knowing how the load went.
void TeamSectionView::reload(bool force, std::function<void()> done) {
    const std::uint64_t number = ++reloadsStarted_;
    // A forced reload skips the cache, since that snapshot may be older than the change that asked
    // for the reload.
    if (!force && services_.center)
        if (auto cached = services_.center->snapshot()) apply(*cached);
    if (!services_.center) {
        if (done) done();
        return;
    }
    ++reloadsRunning_;
    BackgroundCall::start<std::optional<TeamSnapshot>>(
        this, [center = services_.center, force] { return center->refresh(force); },
        [this, number, done = std::move(done)](std::optional<TeamSnapshot> snapshot) {
            // Counted down before the number is compared, so that outdated loads leave the count
            // too. If load 1 ends after load 2 has started, 1 is not 2: its snapshot is dropped,
            // but the count and `done` are still handled.
            --reloadsRunning_;
            // An older load that ends after a newer one started is not shown: its data may be
            // from before the change the newer one was started for.
            if (number == reloadsStarted_) {
                if (snapshot) {
                    apply(*snapshot);
                } else {
                    // A failed load shows the error only while no snapshot has been shown yet.
                    // After that the page keeps its last data.
                    if (!shownSnapshot_) loadFailed_ = true;
                    loaded_ = true;
                    render();
                }
            }
            // Runs after render, so what a caller writes into the tabs comes on top of the new
            // data.
            if (done) done();
        });
}

void TeamSectionView::apply(const TeamSnapshot& snapshot) {
    data_.workspace = snapshot.workspace;
    data_.members = snapshot.members;
    data_.invites = snapshot.invites;
    data_.subTeams = snapshot.subTeams;
    // Needs the members copied just above: the user's role is looked up in the new list, not in
    // the one it replaces.
    data_.myRole = roleIn(data_.members);
    loaded_ = true;
    loadFailed_ = false;
    shownSnapshot_ = true;
    render();
}

OrgRole TeamSectionView::roleIn(const std::vector<TeamMember>& members) const {
    const auto userId = services_.userId ? services_.userId() : std::nullopt;
    // A user who is signed out or not in the list counts as a plain member, so doubt about the
    // role never adds rights on the page.
    if (!userId) return OrgRole::member;
    const auto row = std::ranges::find(members, *userId, &TeamMember::userId);
    return row == members.end() ? OrgRole::member : row->role;
}

void TeamSectionView::setTab(TeamTab tab) {
    tab_ = tab;
    render();
}

void TeamSectionView::setMembersMode(MembersMode mode) {
    membersMode_ = mode;
    render();
}

// Can be called at any time and as often as needed: it creates only the widgets that are still
// absent and otherwise updates, shows or hides the ones it has. Tab views are hidden and not
// deleted, which is how their input survives a change of tab.
void TeamSectionView::render() {
    const auto& copy = KavrelCopy::shared();
    QWidget* wanted = nullptr;
    const bool showTabs = loaded_ && !loadFailed_ && data_.workspace.has_value();
    // The waiting dots, the failure and the start card stay while the page keeps showing them:
    // a reload that changes nothing restarts no animation and takes no focus away.
    const QString stateName = !loaded_                ? QStringLiteral("teamLoading")
                              : loadFailed_           ? QStringLiteral("teamLoadFailed")
                              : !data_.workspace      ? QStringLiteral("startTeamCard")
                                                      : QString();
    // The object name is the key that tells which state a widget stands for. Each state widget
    // therefore needs exactly the name from stateName, the start card included, or it would be
    // rebuilt on each render.
    if (state_ && state_->objectName() != stateName) {
        LayoutContent::discard(state_);
        state_ = nullptr;
    }
    if (state_) {
        // Still the one the page shows.
    } else if (!loaded_) {
        auto* waiting = new QWidget;
        waiting->setObjectName(QStringLiteral("teamLoading"));
        auto* box = new QHBoxLayout(waiting);
        box->setContentsMargins(40, 40, 40, 40);
        box->addWidget(new KavrelLoadingDots, 0, Qt::AlignCenter);
        wanted = waiting;
    } else if (loadFailed_) {
        auto* failed = new InlineMessage(InlineMessage::Variant::error, copy.text("common.toast_error_title"),
                                         copy.text("mac.team_load_failed"), copy.text("mac.retry"), [this] {
                                             // Both flags are cleared before render, so the dots
                                             // replace the message at once; the forced reload then
                                             // decides what follows.
                                             loadFailed_ = false;
                                             loaded_ = false;
                                             render();
                                             reload(true);
                                         });
        failed->setObjectName(QStringLiteral("teamLoadFailed"));
        wanted = failed;
    } else if (!data_.workspace) {
        wanted = makeStartCard();
    }
    if (wanted) {
        state_ = wanted;
        body_->addWidget(state_);
        state_->show();
    }
    // Without a workspace the tabs are only hidden, so that the same views come back when one is
    // there again.
    if (!showTabs) {
        if (tabsPage_) tabsPage_->hide();
        return;
    }

    if (!tabsPage_) {
        tabsPage_ = new QWidget;
        tabsPage_->setObjectName(QStringLiteral("teamTabs"));
        auto* column = new QVBoxLayout(tabsPage_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        std::vector<V7Segmented::Option> tabs;
        for (const TeamTab tab : {TeamTab::overview, TeamTab::members, TeamTab::templates, TeamTab::organization})
            tabs.push_back({rawLabel(toString(tab)), copy.text("mac.team_tab_" + std::string(toString(tab)))});
        tabControl_ = new V7Segmented(tabs, rawLabel(toString(tab_)), false);
        tabControl_->setObjectName(QStringLiteral("teamTabControl"));
        connect(tabControl_, &V7Segmented::selectionWritten, this, [this](const QString& value) {
            // A value that names no tab is ignored and the current tab stays.
            if (const auto tab = teamTabFromRaw(value.toStdString())) setTab(*tab);
        });
        column->addWidget(tabControl_);
        tabContent_ = new QVBoxLayout;
        tabContent_->setContentsMargins(0, 0, 0, 0);
        tabContent_->setSpacing(16);
        column->addLayout(tabContent_);

        membersPage_ = new QWidget;
        membersPage_->setObjectName(QStringLiteral("teamMembersPage"));
        auto* members = new QVBoxLayout(membersPage_);
        members->setContentsMargins(0, 0, 0, 0);
        members->setSpacing(16);
        modeControl_ = new V7Segmented({{QStringLiteral("users"), copy.text("mac.members_mode_users")},
                                        {QStringLiteral("groups"), copy.text("mac.members_mode_groups")}},
                                       rawLabel(toString(membersMode_)), true);
        modeControl_->setObjectName(QStringLiteral("teamMembersMode"));
        modeControl_->setMaximumWidth(280);
        connect(modeControl_, &V7Segmented::selectionWritten, this, [this](const QString& value) {
            setMembersMode(value == u"groups" ? MembersMode::groups : MembersMode::users);
        });
        members->addWidget(modeControl_, 0, Qt::AlignLeft);
        membersTab_ = static_cast<TeamMembersTab*>(makeUsersView());
        members->addWidget(membersTab_);
        tabContent_->addWidget(membersPage_);
        body_->addWidget(tabsPage_);
    }
    tabsPage_->show();
    // Written back on each render because the tab and the mode also change without these controls,
    // for instance by a click on an overview tile.
    tabControl_->setSelection(rawLabel(toString(tab_)));
    modeControl_->setSelection(rawLabel(toString(membersMode_)));

    // The overview and the groups view follow every applied snapshot in place; the users view
    // keeps its search, sort and filter; the templates and organisation pages load their own data.
    if (!overview_) {
        overview_ = makeOverviewTab();
        // Index 0 puts the overview before the members page, which is already in the layout by
        // now.
        tabContent_->insertWidget(0, overview_);
    }
    overview_->setData(data_);
    membersTab_->setData(data_);
    // The groups view keeps a name being typed and a creation running across reloads.
    if (!groupsView_) {
        groupsView_ = makeGroupsView();
        membersPage_->layout()->addWidget(groupsView_);
    }
    static_cast<TeamGroupsTab*>(groupsView_)->setContent(data_.workspace, data_.subTeams, canManage());
    // The templates and organisation pages are made on the first visit to their tab, so a user who
    // never opens them causes no loading. makeTemplatesTab may return null; then the tab stays
    // empty and the next render there tries again.
    if (tab_ == TeamTab::templates && !templates_) {
        templates_ = makeTemplatesTab();
        if (templates_) tabContent_->addWidget(templates_);
    }
    if (tab_ == TeamTab::organization && !organization_) {
        organization_ = makeOrganizationTab();
        tabContent_->addWidget(organization_);
    }

    overview_->setVisible(tab_ == TeamTab::overview);
    membersPage_->setVisible(tab_ == TeamTab::members);
    // These two follow the mode alone. On another tab their parent, the members page, is hidden
    // and they with it.
    membersTab_->setVisible(membersMode_ == MembersMode::users);
    groupsView_->setVisible(membersMode_ == MembersMode::groups);
    if (templates_) templates_->setVisible(tab_ == TeamTab::templates);
    if (organization_) organization_->setVisible(tab_ == TeamTab::organization);
}

QWidget* TeamSectionView::makeStartCard() {
    return new StartTeamCard([this] { presentTeamOnboarding(); });
}

TeamOverviewTab* TeamSectionView::makeOverviewTab() {
    return new TeamOverviewTab(
        data_, {[this] { presentInvite(); },
                [this](TeamTab tab, std::optional<MembersMode> mode) {
                    // Sets the field directly instead of calling setMembersMode, so that setTab
                    // renders once with the new tab and mode together.
                    if (mode) membersMode_ = *mode;
                    setTab(tab);
                }});
}

QWidget* TeamSectionView::makeUsersView() {
    return new TeamMembersTab({[this] { presentInvite(); }, [this](const TeamMember& member) { presentMemberDetail(member); },
                               [this](const TeamInvite& invite) { revoke(invite); }});
}

QWidget* TeamSectionView::makeGroupsView() {
    auto* groups = new TeamGroupsTab(
        services_.team, services_.logos, [this](std::function<void()> done) { reload(true, std::move(done)); },
        [this](const SubTeam& group) { presentGroupDetail(group); });
    groups->setObjectName(QStringLiteral("teamGroupsView"));
    return groups;
}

QWidget* TeamSectionView::makeTemplatesTab() {
    if (!modals_ || !templatesTab_) return nullptr;
    return templatesTab_();
}

QWidget* TeamSectionView::makeOrganizationTab() { return new WorkspaceSettingsView(model_); }

void TeamSectionView::revoke(const TeamInvite& invite) {
    // Shared by the two steps below: the background step writes the failure, the completion reads
    // it. Still empty at the end means the invite was revoked.
    auto failure = std::make_shared<std::optional<TeamFailure>>();
    BackgroundCall::start(
        this,
        [team = services_.team, id = invite.id, failure] {
            if (auto done = team->revokeInvite(id); !done) *failure = done.error();
        },
        [this, failure] {
            const auto error =
                *failure ? std::optional(teamFailureText(**failure, "mac.team_change_no_rights", "mac.team_revoke_failed"))
                         : std::nullopt;
            // Said once the list is loaded again; any later load clears it.
            reload(true, [this, error] {
                if (membersTab_) membersTab_->setRevokeError(error);
            });
        });
}

std::function<void()> TeamSectionView::closeAction() {
    // Takes the router and not the page, so closing a sheet does not depend on the page still
    // being there.
    return [router = modals_] {
        if (router) router->dismiss();
    };
}

std::function<void()> TeamSectionView::changedAction() {
    // A sheet may report a change after the page is gone. The guarded pointer is null by then and
    // the call does nothing.
    return [self = QPointer<TeamSectionView>(this)] {
        if (self) self->reload(true);
    };
}

void TeamSectionView::presentTeamOnboarding() {
    if (!modals_) return;
    // The closure runs when the router wants the sheet and supplies the parent. It holds copies of
    // what the sheet needs instead of `this`; only the model is held by reference and has to
    // outlive the sheet.
    modals_->present([&model = model_, changed = changedAction(), close = closeAction()](QWidget* parent) {
        return new TeamOnboardingSheet(model, changed, close, parent);
    });
}

void TeamSectionView::presentInvite() {
    if (!modals_) return;
    modals_->present([team = services_.team, changed = changedAction(), close = closeAction()](QWidget* parent) {
        // The invite sheet is not handed over itself but through the host it makes; the onboarding
        // sheet above is returned directly.
        return (new InviteSheet(team, changed, close))->makeHost(parent);
    });
}

void TeamSectionView::presentMemberDetail(const TeamMember& member) {
    if (!modals_) return;
    // Member, role and groups are copied as they are at the click, so a reload behind the open
    // sheet does not change what it was given.
    modals_->present([team = services_.team, member, role = myRole(), groups = data_.subTeams,
                      changed = changedAction(), close = closeAction()](QWidget* parent) {
        return (new MemberDetailSheet(team, member, role, groups, changed, close))->makeHost(parent);
    });
}

void TeamSectionView::presentGroupDetail(const SubTeam& group) {
    // Groups open only inside an organisation.
    if (!modals_ || !data_.workspace) return;
    modals_->present([team = services_.team, logos = services_.logos, group, organization = data_.workspace->id,
                      members = data_.members, canManage = canManage(), changed = changedAction(),
                      close = closeAction()](QWidget* parent) {
        return new GroupDetailSheet(group, organization, members, canManage, changed, close, team, logos, parent);
    });
}

}  // namespace kavrel
