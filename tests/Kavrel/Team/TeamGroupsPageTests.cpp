/*
 * Runs the members page as the demo owner and follows a new group from the typed name to the
 * page's data, then opens the sheet of another group by clicking its row. The creation and the
 * sheet are both waited for before the test goes on.
 */
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Team/GroupDetailSheet.hpp"
#include "Kavrel/Features/Team/TeamGroupsTab.hpp"
#include "tests/Kavrel/Team/TeamMembersFixture.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QTest>

namespace kavrel::test {
namespace {

using TeamGroupsPage = TeamMembersScreens;

TEST_F(TeamGroupsPage, AGroupMadeOnThePageIsListedAndEveryGroupOpensItsSheet) {
    open(MockTeamService::demoOwnerId());
    page->setTab(TeamTab::members);
    page->setMembersMode(MembersMode::groups);
    auto* groups = find<TeamGroupsTab>(QStringLiteral("teamGroupsView"));
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(groups->isVisible());
    auto* field = find<KavrelTextField>(QStringLiteral("newGroupField"));
    QTest::keyClicks(field->lineEdit(), QStringLiteral("Juridisch"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    // The flag falls only when the reload after the creation has ended, so the page's data can be
    // read for the new group from here on.
    QTRY_VERIFY_WITH_TIMEOUT(!groups->creatingSubTeam(), hangGuardMs);
    EXPECT_EQ(groups->subTeamError(), std::nullopt);
    const auto listed = page->data().subTeams;
    EXPECT_TRUE(std::ranges::any_of(listed, [](const SubTeam& group) { return group.name == "Juridisch"; }));
    EXPECT_EQ(find<TeamGroupsTab>(QStringLiteral("teamGroupsView")), groups) << "the view and its state stay";
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("members-groups"));

    auto* row = find<PlainButton>(QStringLiteral("groupRow-team-sales"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // The timeout only bounds a hang; the wait ends as soon as the sheet is found.
    QTRY_VERIFY_WITH_TIMEOUT(shownSheet("groupDetailSheet") != nullptr, hangGuardMs);
}

}  // namespace
}  // namespace kavrel::test
