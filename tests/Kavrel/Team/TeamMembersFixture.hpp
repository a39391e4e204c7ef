#pragma once

#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"
#include "Kavrel/Features/Team/TeamSectionView.hpp"
#include "KavrelCore/Mocks/MockSubTeamStore.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "KavrelCore/Mocks/MockTemplateService.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "tests/appsupport/ModelHarness.hpp"

#include <QApplication>
#include <QWidget>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace kavrel::test {

/// The mock team service with failures and holds on demand: a failing operation answers its
/// failure; a held one computes its answer, then waits until released (so a held read answers
/// the data of before the hold). Counts every call.
class HoldableTeamService final : public TeamWorkspaceService {
public:
    explicit HoldableTeamService(std::shared_ptr<MockTeamService> inner) : inner_(std::move(inner)) {}

    void fail(const std::string& op, TeamFailure failure) {
        std::lock_guard guard(lock_);
        failures_.insert_or_assign(op, std::move(failure));
    }
    void succeed(const std::string& op) {
        std::lock_guard guard(lock_);
        failures_.erase(op);
    }
    /// The next call of `op` waits for `release()`.
    void holdNext(const std::string& op) {
        std::lock_guard guard(lock_);
        held_ = op;
        released_ = false;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        wake_.notify_all();
    }
    int calls(const std::string& op) {
        std::lock_guard guard(lock_);
        return calls_[op];
    }
    MockTeamService& inner() { return *inner_; }

    std::expected<std::optional<Workspace>, TeamFailure> currentWorkspace() override {
        return run("currentWorkspace", [&] { return inner_->currentWorkspace(); });
    }
    std::expected<std::vector<TeamMember>, TeamFailure> listMembers() override {
        return run("listMembers", [&] { return inner_->listMembers(); });
    }
    std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() override {
        return run("listPendingInvites", [&] { return inner_->listPendingInvites(); });
    }
    std::expected<TeamInvite, TeamFailure> invite(std::string_view email, OrgRole role) override {
        return run("invite", [&] { return inner_->invite(email, role); });
    }
    std::expected<void, TeamFailure> revokeInvite(std::string_view id) override {
        return run("revokeInvite", [&] { return inner_->revokeInvite(id); });
    }
    std::expected<void, TeamFailure> removeMember(std::string_view userId) override {
        return run("removeMember", [&] { return inner_->removeMember(userId); });
    }
    std::expected<void, TeamFailure> changeRole(std::string_view userId, OrgRole role) override {
        return run("changeRole", [&] { return inner_->changeRole(userId, role); });
    }
    std::expected<std::string, TeamFailure> inviteLink() override {
        return run("inviteLink", [&] { return inner_->inviteLink(); });
    }
    std::expected<void, TeamFailure> updateWorkspaceName(std::string_view name) override {
        return inner_->updateWorkspaceName(name);
    }
    std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view name, std::string_view organizationId) override {
        return inner_->createSubTeam(name, organizationId);
    }
    std::expected<void, TeamFailure> updateSubTeam(std::string_view id, std::string_view name,
                                                   const OptionalChange& brandColor,
                                                   const OptionalChange& brandLogoUrl) override {
        return inner_->updateSubTeam(id, name, brandColor, brandLogoUrl);
    }
    std::expected<void, TeamFailure> deleteSubTeam(std::string_view id) override { return inner_->deleteSubTeam(id); }
    std::expected<OrgBranding, TeamFailure> organizationBranding(std::string_view organizationId) override {
        return inner_->organizationBranding(organizationId);
    }
    std::expected<void, TeamFailure> updateOrgBranding(std::string_view organizationId,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& brandName,
                                                       const std::optional<std::string>& brandColor,
                                                       const std::optional<std::string>& brandFont,
                                                       const std::optional<std::string>& brandLogoUrl) override {
        return inner_->updateOrgBranding(organizationId, name, brandName, brandColor, brandFont, brandLogoUrl);
    }
    std::expected<std::string, TeamFailure> uploadLogo(std::string_view organizationId, std::string_view subPath,
                                                       const std::vector<std::uint8_t>& data,
                                                       std::string_view contentType) override {
        return inner_->uploadLogo(organizationId, subPath, data, contentType);
    }
    std::expected<void, TeamFailure> removeLogo(std::string_view organizationId, std::string_view subPath) override {
        return inner_->removeLogo(organizationId, subPath);
    }
    std::expected<void, TeamFailure> updateMember(std::string_view userId, const OptionalChange& subTeamId) override {
        return run("updateMember", [&] { return inner_->updateMember(userId, subTeamId); });
    }
    std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(
        std::string_view orgName, const std::vector<std::string>& invites) override {
        return inner_->createTeamOrganization(orgName, invites);
    }

private:
    template <typename Work>
    auto run(const std::string& op, Work work) -> decltype(work()) {
        std::optional<TeamFailure> failure;
        bool hold = false;
        {
            std::lock_guard guard(lock_);
            ++calls_[op];
            if (auto found = failures_.find(op); found != failures_.end()) failure = found->second;
            if (held_ == op) {
                hold = true;
                held_.reset();
            }
        }
        auto answer = failure ? decltype(work())(std::unexpected(*failure)) : work();
        if (hold) {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return released_; });
        }
        return answer;
    }

    std::shared_ptr<MockTeamService> inner_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::map<std::string, TeamFailure> failures_;
    std::map<std::string, int> calls_;
    std::optional<std::string> held_;
    bool released_ = true;
};

/// A team page over the scripted service, a cache of its own and a chosen signed-in user, in a
/// window with a modal router. The demo organisation's users: "u1" owner, "u2" admin, "u3" and
/// "u4" members ("u4" without a name); groups "team-sales" and "team-product".
class TeamMembersScreens : public ::testing::Test {
protected:
    void TearDown() override {
        if (service) service->release();
        page = nullptr;
        window.reset();
        // Loads still running hold the cache; let them end before the harness goes.
        ModelHarness::settle(50);
    }

    /// Shows the page for the user `userId` and waits for the first load.
    void open(const std::string& userId = "u1", bool waitForLoad = true) {
        auto groups = std::make_shared<MockSubTeamStore>();
        auto clock = harness.env().clock();
        service = std::make_shared<HoldableTeamService>(std::make_shared<MockTeamService>(clock, true, groups));
        templates = std::make_shared<MockTemplateService>(groups, clock);
        center = std::make_shared<TeamCenter>(service, templates, clock);
        user = userId;
        window = std::make_unique<QWidget>();
        window->resize(900, 900);
        new KavrelModalRouterView(&router, window.get());  // owned by the window
        page = new TeamSectionView(TeamSectionServices{service, center, [this] { return std::optional(user); }, nullptr},
                                   harness.model(), router, false, window.get());
        page->setGeometry(0, 0, 900, 900);
        window->show();
        if (waitForLoad) QTRY_VERIFY_WITH_TIMEOUT(page->loaded() && page->reloadsRunning() == 0, 20000);
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }

    /// The widget the router shows, once it is there.
    QWidget* shownSheet(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }

    ModelHarness harness;
    std::shared_ptr<HoldableTeamService> service;
    std::shared_ptr<MockTemplateService> templates;
    std::shared_ptr<TeamCenter> center;
    std::string user;
    KavrelModalRouter router;
    std::unique_ptr<QWidget> window;
    TeamSectionView* page = nullptr;
};

}  // namespace kavrel::test
