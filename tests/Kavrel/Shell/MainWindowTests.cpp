#include "tests/Kavrel/Dashboard/DashboardFixture.hpp"

#include "Kavrel/DesignSystem/InitialSquare.hpp"

#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Shell/FooterMenuPanel.hpp"
#include "Kavrel/Features/Shell/MainWindowSidebar.hpp"
#include "Kavrel/Features/Shell/WorkspaceFooter.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"

#include <algorithm>
#include <map>

using namespace kavrel;
using namespace kavrel::test;

TEST_F(DashboardScreens, SignedInUserSeesSidebarAndDashboardAndSwitchesSections) {
    signIn();
    auto* view = showMainWindow();
    ASSERT_NE(find<DashboardView>(QStringLiteral("section-home")), nullptr);
    ASSERT_NE(find(QStringLiteral("navRow-team")), nullptr);
    QTest::mouseClick(find(QStringLiteral("navRow-settings")), Qt::LeftButton);
    EXPECT_EQ(view->selection(), SidebarSection::settings);
    QTRY_VERIFY(find(QStringLiteral("section-settings")) != nullptr);
    QTest::mouseClick(find(QStringLiteral("navRow-home")), Qt::LeftButton);
    QTRY_VERIFY(find(QStringLiteral("section-home")) != nullptr);
    render(QStringLiteral("main-window"));
}

TEST_F(DashboardScreens, RequestedSectionIsAppliedOnlyWhenVisible) {
    // A plain member of the mock organisation ("u3"), for whom the team section is hidden.
    useHarness({}, sessionFor("u3", harness->clock().now()));
    ASSERT_TRUE(driveUntil([&] { return model->isSignedIn() && model->phase() == RecordingPhase::idle; }));
    auto* view = showMainWindow();
    struct Case {
        SidebarSection requested;
        SidebarSection expected;
    };
    QTRY_VERIFY(!view->sidebar()->row(SidebarSection::team));
    for (const auto& c : {Case{SidebarSection::settings, SidebarSection::settings},
                          Case{SidebarSection::team, SidebarSection::home},
                          Case{SidebarSection::settings, SidebarSection::settings},
                          Case{SidebarSection::home, SidebarSection::home}}) {
        model->setRequestedSection(c.requested);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->selection() == c.expected; }, 5000))
            << "requested " << int(c.requested) << ", shown " << int(view->selection());
        EXPECT_FALSE(model->requestedSection().has_value());
    }
}

TEST_F(DashboardScreens, FooterMenuOpensClosesWithEscapeAndBalancesTheOverlayCount) {
    signIn();
    auto* view = showMainWindow();
    const int before = KavrelOverlayClaims::actief;
    auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
    ASSERT_NE(footer, nullptr);
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(footer, Qt::LeftButton);
        ASSERT_TRUE(view->isFooterMenuOpen());
        EXPECT_EQ(KavrelOverlayClaims::actief, before + 1);
        ASSERT_NE(view->footerMenu(), nullptr);
        QTest::keyClick(footer, Qt::Key_Escape);
        EXPECT_FALSE(view->isFooterMenuOpen());
        EXPECT_EQ(KavrelOverlayClaims::actief, before);
    }
    // A restricted member sees settings, help and sign out only; settings navigates.
    QTest::mouseClick(footer, Qt::LeftButton);
    auto* panel = view->footerMenu();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rowTitles().size(), model->isRestrictedOrgMember() ? 3 : 5);
    render(QStringLiteral("footer-menu"));
    QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("footerSettingsRow")), Qt::LeftButton);
    QTRY_VERIFY(view->selection() == SidebarSection::settings);
    EXPECT_FALSE(view->isFooterMenuOpen());
    EXPECT_EQ(KavrelOverlayClaims::actief, before);
    // Help mails the support desk.
    QTest::mouseClick(footer, Qt::LeftButton);
    QTest::mouseClick(view->footerMenu()->findChild<QWidget*>(QStringLiteral("footerHelpRow")), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(view->isFooterMenuOpen());
}

TEST_F(DashboardScreens, FooterNamesTheUserWithInitials) {
    signIn();
    showMainWindow();
    auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(footer->initials().isEmpty());
    auto profile = *model->profile();
    profile.fullName = std::string();
    model->setProfile(profile);
    QApplication::processEvents();
    auto* badge = footer->findChild<InitialSquare*>(QStringLiteral("footerInitials"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->shownText(), QString::fromStdString(profile.email).left(2).toUpper());
}

TEST_F(DashboardScreens, SectionsAndFooterMenuFollowTheUsersPlaceInTheOrganisation) {
    struct Case {
        const char* who;
        std::map<std::string, std::string> environment;
        std::optional<std::string> storedUser;  // none: the demo account, the organisation's owner, signs in
        std::vector<SidebarSection> sections;
        QString organisation;  // empty: no organisation line
        QStringList rows;
    };
    const QString company = QString::fromUtf8(MockTeamService::demoCompany.data()) + QStringLiteral(" B.V.");
    const QStringList allRows{QStringLiteral("footerInviteRow"), QStringLiteral("footerTemplatesRow"),
                              QStringLiteral("footerSettingsRow"), QStringLiteral("footerHelpRow"),
                              QStringLiteral("footerSignOutRow")};
    const QStringList memberRows = allRows.mid(2);
    const std::vector<Case> cases{
        {"demo account", {}, std::nullopt, {SidebarSection::home, SidebarSection::team, SidebarSection::settings}, company,
         allRows},
        {"admin", {}, "u2", {SidebarSection::home, SidebarSection::team, SidebarSection::settings}, company, allRows},
        {"member", {}, "u3", {SidebarSection::home, SidebarSection::settings}, company, memberRows},
        {"without organisation", {{"KAVREL_MOCK_TEAM", "none"}}, std::nullopt,
         {SidebarSection::home, SidebarSection::team, SidebarSection::settings}, QString(), allRows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        if (!c.storedUser) {
            useHarness(c.environment);
            signIn();
        } else {
            useHarness(c.environment, sessionFor(*c.storedUser, harness->clock().now()));
            ASSERT_TRUE(driveUntil([&] { return model->isSignedIn() && model->phase() == RecordingPhase::idle; }));
        }
        // The sign-in's last steps publish the release notes: once they are in, they go, so the
        // what's-new dialog never takes the Escape meant for the menu.
        QTRY_VERIFY(!model->unseenNotes().empty());
        model->setUnseenNotes({});
        auto* view = showMainWindow();
        auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
        ASSERT_NE(footer, nullptr);
        // Opened at once: the organisation's name arrives with the team's snapshot, also into the open menu.
        QTest::mouseClick(footer, Qt::LeftButton);
        ASSERT_NE(view->footerMenu(), nullptr);
        QTRY_COMPARE(view->footerMenu()->workspaceName(), c.organisation);
        QTRY_COMPARE(footer->workspaceLabel()->isVisibleTo(footer) ? footer->workspaceLabel()->text() : QString(),
                     c.organisation);
        QTest::keyClick(footer, Qt::Key_Escape);
        QTRY_VERIFY(model->visibleSidebarSections() == c.sections);
        for (const auto section : {SidebarSection::home, SidebarSection::team, SidebarSection::settings}) {
            const bool listed = std::find(c.sections.begin(), c.sections.end(), section) != c.sections.end();
            const auto name = toString(section);
            const auto rows = window->findChildren<QWidget*>(QStringLiteral("navRow-") +
                                                             QString::fromUtf8(name.data(), qsizetype(name.size())));
            const bool shown = std::any_of(rows.begin(), rows.end(), [&](QWidget* row) {
                return row->isVisibleTo(window.get());
            });
            EXPECT_EQ(shown, listed) << name;
        }
        QTest::mouseClick(footer, Qt::LeftButton);
        auto* panel = view->footerMenu();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->workspaceName(), c.organisation);
        QStringList rows;
        for (const auto& row : allRows) {
            if (panel->findChild<QWidget*>(row)) rows << row;
        }
        EXPECT_EQ(rows, c.rows);
        // Every row shows its title whole, the help row the whole support address.
        for (const auto& name : rows) {
            auto* row = panel->findChild<QWidget*>(name);
            EXPECT_GE(row->width(), row->sizeHint().width()) << name.toStdString();
        }
        if (!c.organisation.isEmpty()) {
            auto* name = panel->findChild<QWidget*>(QStringLiteral("footerMenuWorkspaceName"));
            EXPECT_GE(name->mapTo(panel, QPoint(0, 0)).x(), 10);
            EXPECT_GT(name->height(), 0);
        }
        model->setUnseenNotes({});
        render(QStringLiteral("footer-menu-") + QString::fromUtf8(c.who).replace(QLatin1Char(' '), QLatin1Char('-')));
        QTest::keyClick(footer, Qt::Key_Escape);
        EXPECT_FALSE(view->isFooterMenuOpen());
    }
}
