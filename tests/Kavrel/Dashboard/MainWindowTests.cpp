/*
 * Drives the signed-in main window with synthetic clicks and key presses, then checks what the
 * sidebar, the footer menu and the model report. Sign-in comes before the window is shown, and
 * widgets are looked up by object name. Outcomes are read from the view that showMainWindow()
 * returns or from the fixture's model. Open overlays are counted in a static shared by the whole
 * process, so the footer test compares it with a value taken beforehand.
 */
#include "DashboardFixture.hpp"

#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Dashboard/FooterMenuPanel.hpp"
#include "Kavrel/Features/Dashboard/MainWindowSidebar.hpp"
#include "Kavrel/Features/Dashboard/WorkspaceFooter.hpp"

using namespace kavrel;
using namespace kavrel::test;

TEST_F(DashboardScreens, SignedInUserSeesSidebarAndDashboardAndSwitchesSections) {
    signIn();
    auto* view = showMainWindow();
    ASSERT_NE(find<DashboardView>(QStringLiteral("section-home")), nullptr);
    ASSERT_NE(find(QStringLiteral("navRow-team")), nullptr);
    QTest::mouseClick(find(QStringLiteral("navRow-settings")), Qt::LeftButton);
    EXPECT_EQ(view->selection(), SidebarSection::settings);
    // The selection has to change with the click itself, while the section's widget is polled for
    // and may appear on a later turn of the event loop.
    QTRY_VERIFY(find(QStringLiteral("section-settings")) != nullptr);
    QTest::mouseClick(find(QStringLiteral("navRow-home")), Qt::LeftButton);
    QTRY_VERIFY(find(QStringLiteral("section-home")) != nullptr);
    render(QStringLiteral("main-window"));
}

TEST_F(DashboardScreens, RequestedSectionIsAppliedOnlyWhenVisible) {
    signIn();
    auto* view = showMainWindow();
    struct Case {
        SidebarSection requested;
        SidebarSection expected;
    };
    // The mock account is a plain member of its team, so the team section is hidden for it.
    const auto visible = model->visibleSidebarSections();
    ASSERT_EQ(std::find(visible.begin(), visible.end(), SidebarSection::team), visible.end());
    // The cases share one window, so each starts where the last one ended. Team follows settings
    // on purpose: ending at home shows that a hidden section sends the selection home instead of
    // leaving settings in place.
    for (const auto& c : {Case{SidebarSection::settings, SidebarSection::settings},
                          Case{SidebarSection::team, SidebarSection::home},
                          Case{SidebarSection::settings, SidebarSection::settings},
                          Case{SidebarSection::home, SidebarSection::home}}) {
        model->setRequestedSection(c.requested);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->selection() == c.expected; }, 5000))
            << "requested " << int(c.requested) << ", shown " << int(view->selection());
        // A request is used up once handled, even when its section was hidden; here std::optional
        // must be empty after all four cases.
        EXPECT_FALSE(model->requestedSection().has_value());
    }
}

TEST_F(DashboardScreens, FooterMenuOpensClosesWithEscapeAndBalancesTheOverlayCount) {
    signIn();
    auto* view = showMainWindow();
    const int before = KavrelOverlayClaims::actief;
    auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
    ASSERT_NE(footer, nullptr);
    // Repeating the round exposes a claim that is leaked or released twice. With a starting count
    // of 0 the readings must be 1, 0, 1, 0, 1, 0.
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
    // Exactly one entry also shows that the settings row opened no address. The assertion guards
    // front(), which must not be called on an empty container.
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
    // Works on a copy and sets it back whole. With an empty name the initials come from the first
    // two characters of the email, so one starting with "jo" gives "JO".
    auto profile = *model->profile();
    profile.fullName = std::string();
    model->setProfile(profile);
    QApplication::processEvents();
    EXPECT_EQ(footer->initials(), QString::fromStdString(profile.email).left(2).toUpper());
}
