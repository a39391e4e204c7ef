#pragma once

#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"
#include "Kavrel/Features/Team/TeamSectionView.hpp"
#include "Kavrel/Features/Templates/TemplatesSectionView.hpp"
#include "KavrelCore/Mocks/MockSubTeamStore.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "KavrelCore/Mocks/MockTemplateService.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "tests/Kavrel/Team/TeamScreenTest.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QWidget>

namespace kavrel::test {

/// A team page over the scripted mock organisation, a cache of its own and a chosen signed-in
/// user, in a window with a modal router. The demo organisation's users: the demo sign-in
/// account (`MockTeamService::demoOwnerId()`) owner, "u2" admin,
/// "u3" and "u4" members ("u4" without a name); groups "team-sales" and "team-product".
class TeamMembersScreens : public TeamScreenTest {
protected:
    /// Shows the page for the user `userId` and waits for the first load.
    void open(const std::string& userId = MockTeamService::demoOwnerId(), bool waitForLoad = true) {
        startModel();
        auto groups = std::make_shared<MockSubTeamStore>();
        auto clock = harness->env().clock();
        mockTeam = std::make_shared<MockTeamService>(clock, true, groups);
        scriptTeam(mockTeam);
        templates = std::make_shared<MockTemplateService>(groups, clock);
        center = std::make_shared<TeamCenter>(service, templates, clock);
        user = userId;
        showSection(TeamSectionServices{service, center, [this] { return std::optional(user); }, nullptr});
        if (waitForLoad) {
            QTRY_VERIFY_WITH_TIMEOUT(page->loaded() && page->reloadsRunning() == 0, hangGuardMs);
        }
    }

    /// The page over `services` in a new window.
    void showSection(TeamSectionServices services) {
        newWindow(900, 900);
        new KavrelModalRouterView(&router, window.get());  // owned by the window
        // The templates tab shows the templates page, as the window shell hands it in.
        page = new TeamSectionView(
            std::move(services), harness->model(), router, false,
            [this] { return new TemplatesSectionView(harness->model(), router, true); }, window.get());
        page->setGeometry(0, 0, 900, 900);
        window->show();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }

    /// The widget the router shows, once it is there.
    QWidget* shownSheet(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }

    /// The organisation under the scripted service, to change behind the page's back.
    std::shared_ptr<MockTeamService> mockTeam;
    std::shared_ptr<MockTemplateService> templates;
    std::shared_ptr<TeamCenter> center;
    std::string user;
    KavrelModalRouter router;
    TeamSectionView* page = nullptr;
};

}  // namespace kavrel::test
