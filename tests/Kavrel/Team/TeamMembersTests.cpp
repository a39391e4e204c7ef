/*
 * Checks the team page, its rows and its sheets against a mock organisation, and the plain helpers
 * for sorting, initials and tab names without a page. The page tests load through open(), then
 * change mockTeam directly or script service to fail or hold a named call. They call
 * page->reload(true) and wait until reloadsRunning() is 0 before looking at the result, since
 * loads end later than the call that starts them. Widgets are found by object name, so those names
 * are part of what the tests rely on. The copy language is shared by the whole process, so a test
 * that switches it to English sets it back to Dutch at its end.
 */
#include "TeamMembersFixture.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/Features/Team/InviteSheet.hpp"
#include "Kavrel/Features/Team/MemberAvatar.hpp"
#include "Kavrel/Features/Team/MemberDetailSheet.hpp"
#include "Kavrel/Features/Team/MemberDisplay.hpp"
#include "Kavrel/Features/Team/MemberListFilter.hpp"
#include "Kavrel/Features/Team/MemberRow.hpp"
#include "Kavrel/Features/Team/TeamMembersTab.hpp"
#include "Kavrel/Features/Team/TeamMenuPicker.hpp"
#include "Kavrel/Features/Team/TeamPlainButton.hpp"
#include "Kavrel/Features/Team/TeamTab.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// The one id fills both leading fields, so a lookup by id and one by userId find the same person.
// The team comes before the role in the parameters but after it in the struct, because tests here
// set a team more often than a role.
TeamMember person(std::string id, std::optional<std::string> name, std::string email,
                  std::optional<std::string> team = std::nullopt, OrgRole role = OrgRole::member) {
    return {id, id, std::move(email), std::move(name), role, std::move(team)};
}

// Keeps the order of the list, so one comparison checks both who is shown and in which order, and
// a failure prints short ids.
std::vector<std::string> ids(const std::vector<TeamMember>& members) {
    std::vector<std::string> out;
    for (const auto& member : members) out.push_back(member.id);
    return out;
}

using TeamSectionDemo = TeamMembersScreens;

// The assertion leaves only this helper: with a null widget the failure is recorded and the
// calling test goes on to its next line. The click goes to the centre of the widget's own
// rectangle, so a row made without a window needs a size first.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

}  // namespace

TEST(MemberList, SearchFilterAndStableCodePointSort) {
    // The input order matters as much as the names: d stands before e, and a before f, so a sort
    // that is not stable shows up as a swapped pair. Without normalising, f would start with a
    // plain "e" and land between b and c.
    const std::vector<TeamMember> members = {
        person("a", "émile", "e@x.example", "sales"),
        person("b", std::nullopt, "bert@x.example"),
        person("c", "Zoë", "z@x.example", "product"),
        person("d", "Anna", "anna@x.example", "sales"),
        person("e", "anna", "second@x.example"),
        person("f", "e\u0301mile", "decomposed@x.example"),  // the same name, decomposed
    };
    struct Case {
        const char* search;
        MemberTeamFilter filter;
        bool ascending;
        std::vector<std::string> expected;
    };
    // Descending is not the ascending list read backwards: that would give f, a, c, b, e, d, while
    // the tied pairs must stay a, f and d, e. Spaces and tabs around the search are dropped, but a
    // newline is not, so "bert\n" matches nobody. "x.example" occurs only in emails, which shows
    // that the search covers them too. A team filter compares the exact id, so "Sales" finds
    // nobody.
    const Case cases[] = {
        // Ties keep their order in both directions; "émile" in either form sorts after "z".
        {"", MemberTeamFilter::all(), true, {"d", "e", "b", "c", "a", "f"}},
        {"", MemberTeamFilter::all(), false, {"a", "f", "c", "b", "d", "e"}},
        {"  \t", MemberTeamFilter::all(), true, {"d", "e", "b", "c", "a", "f"}},
        {"ANNA", MemberTeamFilter::all(), true, {"d", "e"}},
        {" bert ", MemberTeamFilter::all(), true, {"b"}},
        {"x.example", MemberTeamFilter::withoutTeam(), true, {"e", "b", "f"}},
        {"", MemberTeamFilter::team("sales"), true, {"d", "a"}},
        {"", MemberTeamFilter::team("Sales"), true, {}},
        {"zo", MemberTeamFilter::team("sales"), true, {}},
        {"bert\n", MemberTeamFilter::all(), true, {}},
    };
    // The search goes through fromUtf8 as typed text would arrive, untrimmed, so the trimming
    // under test is that of visibleMembers.
    for (const auto& c : cases)
        EXPECT_EQ(ids(visibleMembers(members, QString::fromUtf8(c.search), c.filter, c.ascending)), c.expected)
            << "'" << c.search << "' ascending " << c.ascending;
}

// The initial is the first character as a reader sees it, in upper case, and not the first code
// unit of the string.
TEST(MemberDisplay, InitialIsTheFirstCharacterOrNothing) {
    EXPECT_EQ(memberInitial(QString()), QString());
    EXPECT_EQ(memberInitial(QStringLiteral("sanne")), QStringLiteral("S"));
    // The letter and its combining accent are two code points but one character. Taking only the
    // first would lose the accent and give a bare "E".
    EXPECT_EQ(memberInitial(QStringLiteral("e\u0301mile")), QStringLiteral("E\u0301"));
    // This emoji is three code points, or five UTF-16 units, held together by a joiner. Cutting
    // after the first unit would leave half a surrogate pair.
    EXPECT_EQ(memberInitial(QStringLiteral("\U0001F469\u200D\U0001F4BB dev")), QStringLiteral("\U0001F469\u200D\U0001F4BB"));
    EXPECT_EQ(roleTitle(OrgRole::owner), QStringLiteral("Owner"));
    EXPECT_EQ(roleTitle(OrgRole::reader), QStringLiteral("Reader"));
}

// The match is on the whole string: another case, another spelling, an empty value or a leading
// space gives no tab, and the caller has to choose what to show then.
TEST(TeamTab, ReadsOnlyTheExactRawValue) {
    EXPECT_EQ(teamTabFromRaw("organization"), TeamTab::organization);
    EXPECT_EQ(teamTabFromRaw("templates"), TeamTab::templates);
    for (const char* other : {"Organization", "organisation", "", " overview"})
        EXPECT_EQ(teamTabFromRaw(other), std::nullopt) << other;
}

TEST(MemberRowTest, TagsChevronAndAnEmptyName) {
    const std::vector<SubTeam> groups = {{"team-sales", "Sales", std::nullopt, std::nullopt}};
    int taps = 0;
    // The role in person() is that of the member in the row, the next argument that of the viewer.
    // It is the viewer's role, admin here, that brings the chevron; the second row has a plain
    // member as viewer and gets none.
    MemberRow inGroup(person("a", "<b>Anna</b>", "anna@x.example", "team-sales", OrgRole::owner), OrgRole::admin, groups,
                      [&] { ++taps; });
    inGroup.resize(500, 52);
    inGroup.show();
    ASSERT_NE(inGroup.groupTag(), nullptr);
    EXPECT_NE(inGroup.chevron(), nullptr);
    // The name reaches the label unchanged, neither escaped nor stripped of its tags.
    EXPECT_EQ(inGroup.nameLabel()->text(), QStringLiteral("<b>Anna</b>"));
    click(&inGroup);
    EXPECT_EQ(taps, 1);

    // A group that is not in the list shows no tag; a plain member sees no chevron; an empty
    // name gives an empty initial.
    MemberRow elsewhere(person("b", "", "b@x.example", "team-gone"), OrgRole::member, groups, {});
    EXPECT_EQ(elsewhere.groupTag(), nullptr);
    EXPECT_EQ(elsewhere.chevron(), nullptr);
    EXPECT_EQ(elsewhere.avatar()->initial(), QString());
}

TEST_F(TeamMembersScreens, OverviewCountsTilesAndManagerInvite) {
    open(MockTeamService::demoOwnerId());
    ASSERT_TRUE(page->data().workspace.has_value());
    // The role is not passed in: the page finds it from the signed-in user id that the fixture
    // hands to its services.
    EXPECT_EQ(page->myRole(), OrgRole::owner);
    EXPECT_EQ(find<KavrelLabel>(QStringLiteral("teamOverviewStats"))->text(), QStringLiteral("4 leden \u00B7 2 groepen"));
    ASSERT_NE(find(QStringLiteral("teamOverviewInviteButton")), nullptr);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("overview"));

    // The groups and members tiles open the same tab and differ only in its mode, so both the tab
    // and the mode are checked.
    click(find(QStringLiteral("overviewGroupsTile")));
    EXPECT_EQ(page->tab(), TeamTab::members);
    EXPECT_EQ(page->membersMode(), MembersMode::groups);
    page->setTab(TeamTab::overview);
    click(find(QStringLiteral("overviewTemplatesTile")));
    EXPECT_EQ(page->tab(), TeamTab::templates);
    page->setTab(TeamTab::overview);
    // The mode is still groups from the first click, so this shows that the members tile sets it
    // back to users and does not just open the tab.
    click(find(QStringLiteral("overviewMembersTile")));
    EXPECT_EQ(page->tab(), TeamTab::members);
    EXPECT_EQ(page->membersMode(), MembersMode::users);
}

// This user id belongs to none of the four members, and the role then falls back to member, the
// one with the fewest rights on this page. The invite buttons exist but stay hidden, while the
// hint is not made at all.
TEST_F(TeamMembersScreens, APlainMemberManagesNothing) {
    open("someone-else");
    EXPECT_EQ(page->myRole(), OrgRole::member);
    EXPECT_FALSE(find(QStringLiteral("teamOverviewInviteButton"))->isVisible());
    page->setTab(TeamTab::members);
    EXPECT_FALSE(find(QStringLiteral("teamMembersInviteButton"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("teamMembersHint")), nullptr);
    click(find(QStringLiteral("memberRow-u3")));
    // Opening a sheet may take a turn of the event loop. Settling first gives one the time to
    // appear, so that the check below can fail.
    settleUntilNothingPending();
    EXPECT_FALSE(router.active().has_value());
}

TEST_F(TeamMembersScreens, MembersTabSearchesFiltersAndFallsBackWhenTheGroupGoes) {
    open("u2");
    // The mock starts without u3 in this group as far as the test is concerned, so the move is
    // made here and reloaded before the filter is set.
    mockTeam->updateMember("u3", std::optional<std::string>("team-sales"));
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
    page->setTab(TeamTab::members);
    TeamMembersTab* tab = page->membersTab();
    ASSERT_NE(tab, nullptr);

    // The whole placeholder fits the search field.
    auto* search = find<KavrelLineEdit>(QStringLiteral("teamMemberSearch"));
    // The 8 pixels are spare room beyond the measured width of the text, so the placeholder is not
    // cut off at the edge of the field.
    EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(search->placeholderText()) + 8);
    // Typed in capitals to show that the search on the page ignores case, as it does in the
    // helper. One of the four members matches, which gives the count "1 of 4" below.
    QTest::keyClicks(find<KavrelLineEdit>(QStringLiteral("teamMemberSearch")), QStringLiteral("JORIS"));
    EXPECT_EQ(ids(tab->visible()), std::vector<std::string>{"u3"});
    EXPECT_EQ(find<KavrelLabel>(QStringLiteral("teamMemberCount"))->text(),
              KavrelCopy::shared().text("mac.team_count_of", {{u"x", QStringLiteral("1")}, {u"y", QStringLiteral("4")}}));
    find<KavrelLineEdit>(QStringLiteral("teamMemberSearch"))->clear();

    tab->setMemberTeamFilter(MemberTeamFilter::team("team-sales"));
    // The filter holds the id "team-sales", but its label shows the group's name.
    EXPECT_EQ(tab->memberTeamFilterLabel(), QStringLiteral("Sales"));
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("members"));
    // The group is deleted elsewhere: after the next reload the list shows everyone.
    ASSERT_TRUE(mockTeam->deleteSubTeam("team-sales").has_value());
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
    // A filter on a group that no longer exists would leave an empty list with no clear cause, so
    // it goes back to everyone, and the count returns to four.
    EXPECT_EQ(tab->memberTeamFilter(), MemberTeamFilter::all());
    EXPECT_EQ(tab->visible().size(), 4u);

    QTest::keyClicks(find<KavrelLineEdit>(QStringLiteral("teamMemberSearch")), QStringLiteral("niemand"));
    settleUntilNothingPending();  // the list replaced on each key goes at the next turn of the loop
    EXPECT_EQ(find<KavrelLabel>(QStringLiteral("teamMembersEmpty"))->text(),
              KavrelCopy::shared().text("mac.team_search_none", {{u"q", QStringLiteral("niemand")}}));
}

// A load that fails and a load that finds no organisation both leave the page without a workspace.
// Only the second may show the start card; the first has to offer a retry, or a member of an
// existing team would be invited to start a new one.
TEST_F(TeamMembersScreens, AFailedFirstLoadOffersARetryNotTheStartCard) {
    // Not waiting here leaves room to script the failure before the test waits for any data. Once
    // data is shown a failing load no longer sets loadFailed(), as the end of this test checks.
    open(MockTeamService::demoOwnerId(), false);
    service->fail("currentWorkspace", TeamError::network());
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->loadFailed(), hangGuardMs);
    EXPECT_EQ(find(QStringLiteral("startTeamCard")), nullptr);
    auto* failed = find<InlineMessage>(QStringLiteral("teamLoadFailed"));
    ASSERT_NE(failed, nullptr);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("load-failed"));

    // The service must work again before the click, because the button in the message starts the
    // new load.
    service->succeed("currentWorkspace");
    click(failed->actionButton());
    QTRY_VERIFY_WITH_TIMEOUT(page->data().workspace.has_value() && !page->loadFailed(), hangGuardMs);
    EXPECT_NE(find(QStringLiteral("teamTabs")), nullptr);

    // Once data is shown, a failing reload keeps it.
    service->fail("currentWorkspace", TeamError::network());
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
    EXPECT_FALSE(page->loadFailed());
    EXPECT_TRUE(page->data().workspace.has_value());
}

TEST_F(TeamMembersScreens, TheOverviewCountsInTheWindowsLanguageWithItsSingulars) {
    struct Case {
        const char* language;
        bool one;  // one member and one group left
        const char* stats;
        const char* membersTile;
    };
    // The rows for one member come last because the removals are not undone. The stats line has
    // its own singular, "1 lid", while the tile keeps its fixed plural word, "1 Leden".
    const Case cases[] = {
        {"nl", false, "4 leden \u00B7 2 groepen", "4 Leden"},
        {"en", false, "4 members \u00B7 2 groups", "4 Members"},
        {"nl", true, "1 lid \u00B7 1 groep", "1 Leden"},
        {"en", true, "1 member \u00B7 1 group", "1 Members"},
    };
    open(MockTeamService::demoOwnerId());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.one ? " one" : " many"));
        // The page's data is still that of the last load, so the third row sees four members and
        // removes three, and the fourth sees one and skips the step. Without this check the fourth
        // row would try to remove people who are already gone. The owner and the group
        // "team-sales" remain.
        if (c.one && page->data().members.size() > 1) {
            for (const char* id : {"u2", "u3", "u4"}) ASSERT_TRUE(mockTeam->removeMember(id));
            ASSERT_TRUE(mockTeam->deleteSubTeam("team-product"));
        }
        // Set before the reload, so that the new snapshot is written out in the language of this
        // row.
        KavrelCopy::shared().setLanguage(QString::fromLatin1(c.language));
        page->reload(true);
        QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
        EXPECT_EQ(find<KavrelLabel>(QStringLiteral("teamOverviewStats"))->text(), QString::fromUtf8(c.stats));
        EXPECT_EQ(find(QStringLiteral("overviewMembersTile"))->accessibleName(), QString::fromUtf8(c.membersTile));
    }
    // The tests that follow expect Dutch texts and share this object.
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

TEST_F(TeamMembersScreens, TheOverviewFollowsEachSnapshotInPlaceAndKeepsTheFocus) {
    open(MockTeamService::demoOwnerId());
    // A widget has keyboard focus only in an active window, so without this step hasFocus() would
    // be false whatever the overview does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // A QPointer turns null when its widget is deleted. That is how the loop below can tell an
    // overview updated in place from one that was rebuilt with the same names.
    const QPointer<QWidget> tab = find(QStringLiteral("teamOverviewTab"));
    const QPointer<QWidget> membersTile = find(QStringLiteral("overviewMembersTile"));
    const QPointer<QWidget> groupsTile = find(QStringLiteral("overviewGroupsTile"));
    const QPointer<QWidget> invite = find(QStringLiteral("teamOverviewInviteButton"));
    ASSERT_TRUE(tab && membersTile && groupsTile && invite);
    membersTile->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(membersTile->hasFocus());

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* stats;
        const char* membersTile;
        const char* groupsTile;
    };
    // The changes add up from row to row: 4 members and 2 groups, then 3 and 2, then 3 and 1.
    // Their order therefore fixes the expected texts. The first row reloads with no change, which
    // must not rebuild anything either.
    const Case cases[] = {
        {"nothing changed", [] {}, "4 leden \u00B7 2 groepen", "4 Leden", "2 Groepen"},
        {"a member left", [&] { ASSERT_TRUE(mockTeam->removeMember("u4")); }, "3 leden \u00B7 2 groepen", "3 Leden",
         "2 Groepen"},
        {"a group went", [&] { ASSERT_TRUE(mockTeam->deleteSubTeam("team-product")); }, "3 leden \u00B7 1 groep",
         "3 Leden", "1 Groepen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        page->reload(true);
        QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
        EXPECT_EQ(find<KavrelLabel>(QStringLiteral("teamOverviewStats"))->text(), QString::fromUtf8(c.stats));
        ASSERT_TRUE(tab && membersTile && groupsTile && invite) << "the overview was made anew";
        // The pointer being alive is not enough: this also rules out a second overview made next
        // to the first and found in its place.
        EXPECT_EQ(find(QStringLiteral("teamOverviewTab")), tab.data());
        EXPECT_EQ(membersTile->accessibleName(), QString::fromUtf8(c.membersTile));
        EXPECT_EQ(groupsTile->accessibleName(), QString::fromUtf8(c.groupsTile));
        // Rebuilding or hiding the tile during a reload would move the focus away from someone
        // working with the keyboard.
        EXPECT_TRUE(membersTile->hasFocus());
        EXPECT_TRUE(invite->isVisible());
    }

    // A tile opens its tab without taking itself away; back on the overview it is the same one.
    QTest::keyClick(groupsTile, Qt::Key_Space);
    EXPECT_EQ(page->tab(), TeamTab::members);
    page->setTab(TeamTab::overview);
    EXPECT_EQ(find(QStringLiteral("teamOverviewTab")), tab.data());
    EXPECT_EQ(find(QStringLiteral("overviewGroupsTile")), groupsTile.data());
}

// Two loads overlap here. The older one holds four members and ends last, the newer one has three;
// the page must keep the newer result, so the order of starting counts and not the order of
// ending.
TEST_F(TeamMembersScreens, AnOlderLoadEndingLastIsNotShown) {
    open(MockTeamService::demoOwnerId());
    service->holdNext("listMembers");
    page->reload(true);  // reads the four members, then waits
    // Call 1 was the first load and call 2 is the held one. The member may be removed only after
    // call 2 has been made; otherwise both loads would read three members and the test would prove
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(service->calls("listMembers") == 2, hangGuardMs);
    ASSERT_TRUE(mockTeam->removeMember("u4").has_value());
    page->reload(true);
    // One reload still running means that the newer load has ended and only the held one is left.
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 1, hangGuardMs);
    EXPECT_EQ(page->data().members.size(), 3u);

    service->release("listMembers");
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
    // Had the late result been taken, this would be four again.
    EXPECT_EQ(page->data().members.size(), 3u);
}

TEST_F(TeamMembersScreens, RevokingReportsAFailureAndKeepsTheInvitation) {
    open(MockTeamService::demoOwnerId());
    // Made on the mock itself, so the page does not know of the invitation until the reload.
    ASSERT_TRUE(mockTeam->invite("nieuw.lid@veldkamp.example", OrgRole::member).has_value());
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->data().invites.size() == 1 && page->reloadsRunning() == 0, hangGuardMs);
    page->setTab(TeamTab::members);

    service->fail("revokeInvite", TeamError::backend("Intrekken kan nu niet."));
    click(find(QStringLiteral("inviteRevokeButton")));
    // The list of invitations is read only when the error is there and no reload is running, so
    // the count below is not taken halfway through a load.
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("teamRevokeError")) != nullptr && page->reloadsRunning() == 0,
        hangGuardMs);
    EXPECT_EQ(page->data().invites.size(), 1u);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("members-revoke-failed"));
    // It belongs to that attempt: a later load of the list takes it away.
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
    EXPECT_EQ(find(QStringLiteral("teamRevokeError")), nullptr);

    // The same invitation can be revoked again after a failure: its button is still there and the
    // second attempt empties the list.
    service->succeed("revokeInvite");
    click(find(QStringLiteral("inviteRevokeButton")));
    QTRY_VERIFY_WITH_TIMEOUT(page->data().invites.empty() && page->reloadsRunning() == 0, hangGuardMs);
    EXPECT_EQ(find(QStringLiteral("teamRevokeError")), nullptr);
}

TEST_F(TeamMembersScreens, MemberSheetPickersFollowTheRoles) {
    open("u2");
    struct Case {
        OrgRole myRole;
        TeamMember member;
        bool roleEnabled;
        QStringList roles;
        bool removable;
    };
    // The role can be changed only in the third row, where an owner looks at an admin. An admin
    // sees the choices but cannot use them, and yet may remove a member. For an owner's own role
    // the list gains "Owner", so the picker has an entry to show, and there is no remove button.
    const Case cases[] = {
        {OrgRole::admin, person("m", "M", "m@x.example"), false, {"Member", "Admin"}, true},
        {OrgRole::owner, person("o", "O", "o@x.example", std::nullopt, OrgRole::owner), false, {"Member", "Admin", "Owner"}, false},
        {OrgRole::owner, person("a", "A", "a@x.example", std::nullopt, OrgRole::admin), true, {"Member", "Admin"}, true},
    };
    for (const auto& c : cases) {
        // The role of the viewer is passed in directly, so the user the page was opened for has no
        // part in these cases.
        MemberDetailSheet sheet(service, c.member, c.myRole, {}, {}, {});
        EXPECT_EQ(sheet.rolePicker()->isEnabled(), c.roleEnabled);
        QStringList labels;
        for (const auto& option : sheet.rolePicker()->options()) labels << option.label;
        EXPECT_EQ(labels, c.roles);
        EXPECT_EQ(sheet.removeButton() != nullptr, c.removable);
        EXPECT_TRUE(sheet.groupPicker()->isEnabled());
    }
    // A reader's role matches no choice of the picker.
    MemberDetailSheet reader(service, person("r", "R", "r@x.example", std::nullopt, OrgRole::reader), OrgRole::owner, {}, {}, {});
    // The owner's picker offers only Member and Admin here, so the label stays empty and does not
    // suggest a role the person does not have.
    EXPECT_EQ(reader.rolePicker()->shownLabel(), QString());
}

// Saving takes two calls, changeRole and updateMember, and they do not succeed or fail as one.
// When the second fails, the first has already taken effect, so the page must reload even though
// the sheet stays open with an error.
TEST_F(TeamMembersScreens, ASavedRoleIsShownWhenTheGroupChangeFails) {
    open(MockTeamService::demoOwnerId());
    page->setTab(TeamTab::members);
    click(find(QStringLiteral("memberRow-u3")));
    QTRY_VERIFY_WITH_TIMEOUT(find<MemberDetailSheet>(QStringLiteral("memberDetailSheet")) != nullptr, hangGuardMs);
    auto* sheet = find<MemberDetailSheet>(QStringLiteral("memberDetailSheet"));
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("member-sheet"));

    // The menu entries are picked by position: the choices are Member and Admin, so index 1 is
    // Admin. In the group menu one entry comes before the groups, so index 1 is the first group.
    sheet->rolePicker()->makeMenu()->actions().at(1)->trigger();   // Admin
    sheet->groupPicker()->makeMenu()->actions().at(1)->trigger();  // the first group
    // Only the group call is made to fail; changeRole still works, which gives the half-saved
    // state this test is about.
    service->fail("updateMember", TeamError::backend("Groep bestaat niet meer."));
    click(sheet->saveButton());
    QTRY_VERIFY_WITH_TIMEOUT(sheet->errorText().has_value(), hangGuardMs);
    EXPECT_EQ(*sheet->errorText(), QStringLiteral("Groep bestaat niet meer."));
    EXPECT_TRUE(router.active().has_value());
    // The role went through: the page reloads and shows it.
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0 &&
                                 std::ranges::find(page->data().members, std::string("u3"), &TeamMember::userId)->role ==
                                     OrgRole::admin,
                             hangGuardMs);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("member-sheet-error"));

    // Nothing changed: nothing is sent, and the sheet closes after telling the page.
    service->succeed("updateMember");
    int changed = 0, closed = 0;
    MemberDetailSheet untouched(service, person("u4", std::nullopt, "nieuw@veldkamp.example"), OrgRole::owner, {},
                                [&] { ++changed; }, [&] { ++closed; });
    // The save above already used both calls, so the check compares with this starting count and
    // not with zero.
    const int sentBefore = service->calls("changeRole") + service->calls("updateMember");
    click(untouched.saveButton());
    QTRY_VERIFY_WITH_TIMEOUT(closed == 1, hangGuardMs);
    // The page is told even when nothing was sent, so its callback must not be read as proof of a
    // change.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(service->calls("changeRole") + service->calls("updateMember"), sentBefore);
}

TEST_F(TeamMembersScreens, RemovalRunsOnceAndReportsItsOwnFailureText) {
    open(MockTeamService::demoOwnerId());
    int changed = 0;
    MemberDetailSheet sheet(service, person("u3", "Joris Bakker", "joris.bakker@veldkamp.example"), OrgRole::owner, {},
                            [&] { ++changed; }, {});
    sheet.resize(440, 500);
    sheet.show();
    // This text must not reach the screen: removal shows its own fixed message, unlike saving,
    // which shows the service's text as it is.
    service->fail("removeMember", TeamError::backend("Intern: rij vergrendeld"));
    // The first click only asks for confirmation by changing the button's text. The second one
    // sends the call.
    click(sheet.removeButton());
    EXPECT_EQ(sheet.removeButton()->text(), KavrelCopy::shared().text("mac.team_remove_sure"));
    click(sheet.removeButton());
    QTRY_VERIFY_WITH_TIMEOUT(sheet.errorText().has_value(), hangGuardMs);
    EXPECT_EQ(*sheet.errorText(), KavrelCopy::shared().text("mac.team_remove_failed"));
    EXPECT_EQ(changed, 0);

    service->succeed("removeMember");
    service->holdNext("removeMember");
    // One click is enough this time, because the button stays in its confirming state after a
    // failure.
    click(sheet.removeButton());
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.removeButton()->isEnabled());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // Clicked while the call is held, to show that the disabled button sends nothing.
    click(sheet.removeButton());
    service->release("removeMember");
    QTRY_VERIFY_WITH_TIMEOUT(changed == 1, hangGuardMs);
    // Four clicks make two calls: the first asks, the second fails, the third succeeds and the
    // fourth is ignored.
    EXPECT_EQ(service->calls("removeMember"), 2);
}

TEST_F(TeamMembersScreens, InviteSheetRefusesBadInputAndExplainsEachFailure) {
    open(MockTeamService::demoOwnerId());
    InviteSheet sheet(service, {}, {});
    EXPECT_EQ(sheet.email(), QString());
    EXPECT_EQ(sheet.role(), OrgRole::member);
    EXPECT_FALSE(sheet.invited() || sheet.linkCopied() || sheet.errorText().has_value());
    sheet.resize(440, 400);
    sheet.show();
    auto* field = sheet.emailField()->lineEdit();
    // The button is off while the field is empty, but Return in the field still starts an attempt,
    // which is why the empty text has a row of its own below.
    EXPECT_FALSE(sheet.inviteButton()->isEnabled());

    const auto& copy = KavrelCopy::shared();
    struct Case {
        const char* typed;
        std::optional<TeamFailure> failure;
        QString expected;
        bool reachesService;
    };
    // The first three rows are refused by the sheet, before any call; two addresses in one field
    // count as one bad address. The fourth has no scripted failure: the mock organisation itself
    // refuses a person who is already a member. A backend text is shown word for word, tags
    // included, and a failure without a text of its own gets the general message.
    const Case cases[] = {
        {"", std::nullopt, QStringLiteral("Dit is geen geldig e-mailadres."), false},
        {"a@firma.example, b@firma.example", std::nullopt, QStringLiteral("Dit is geen geldig e-mailadres."), false},
        {"a@firma.example;b@firma.example", std::nullopt, QStringLiteral("Dit is geen geldig e-mailadres."), false},
        {"sanne.devries@veldkamp.example", std::nullopt, copy.text("mac.team_invite_member_exists"), true},
        {"x@firma.example", TeamError::alreadyInvited("x@firma.example"), copy.text("mac.team_invite_dup"), true},
        {"x@firma.example", TeamError::backend("<i>Domein</i> niet toegestaan"), QStringLiteral("<i>Domein</i> niet toegestaan"), true},
        {"x@firma.example", TeamError::notAuthorized(), copy.text("mac.team_invite_failed"), true},
    };
    for (const auto& c : cases) {
        if (c.failure) service->fail("invite", *c.failure);
        // Calls add up over the rows, so each row looks at the difference: 0 when the sheet
        // refuses the text, 1 when it is sent.
        const int before = service->calls("invite");
        field->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        // The error of the row before may still be set, so the wait also asks that no invitation
        // is running before it accepts the text.
        QTRY_VERIFY_WITH_TIMEOUT(sheet.errorText().has_value() && !sheet.inviting(), hangGuardMs);
        EXPECT_EQ(*sheet.errorText(), c.expected) << c.typed;
        EXPECT_EQ(service->calls("invite") - before, c.reachesService ? 1 : 0) << c.typed;
        // After a failure the typed text stays, so it can be corrected and not typed again.
        EXPECT_EQ(sheet.email(), QString::fromUtf8(c.typed));
        service->succeed("invite");
    }
    sheet.makeHost(window.get())->show();
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("invite-sheet-error"));
}

TEST_F(TeamMembersScreens, InvitingRunsOnceThenClearsTheFieldAndTellsThePage) {
    open(MockTeamService::demoOwnerId());
    int invited = 0;
    InviteSheet sheet(service, [&] { ++invited; }, {});
    sheet.resize(440, 400);
    sheet.show();
    auto* field = sheet.emailField()->lineEdit();
    QTest::keyClicks(field, QStringLiteral("  Nieuwe.Collega@Veldkamp.example "));
    // Holding the call keeps the sheet in its sending state long enough to try twice more.
    service->holdNext("invite");
    click(sheet.inviteButton());
    EXPECT_TRUE(sheet.inviting());
    EXPECT_FALSE(sheet.inviteButton()->isEnabled());
    // Return does not pass through the disabled button, so the sheet has to refuse a second
    // attempt by itself. With the click after it, three attempts must still make one call.
    QTest::keyClick(field, Qt::Key_Return);
    click(sheet.inviteButton());
    service->release("invite");
    QTRY_VERIFY_WITH_TIMEOUT(sheet.invited(), hangGuardMs);
    EXPECT_EQ(service->calls("invite"), 1);
    EXPECT_EQ(invited, 1);
    EXPECT_EQ(sheet.email(), QString());
    ASSERT_EQ(mockTeam->listPendingInvites()->size(), 1u);
    EXPECT_EQ(mockTeam->listPendingInvites()->front().email, "nieuwe.collega@veldkamp.example");
    sheet.makeHost(window.get())->show();
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("invite-sheet-sent"));

    // The next attempt clears the success message at once.
    field->setText(QStringLiteral("geen adres"));
    QTest::keyClick(field, Qt::Key_Return);
    // Checked without a wait: the message goes within the key press, and this text is no valid
    // address, so no answer from the service is involved.
    EXPECT_FALSE(sheet.invited());
}

TEST_F(TeamMembersScreens, CopyingTheJoinLinkOnlyWhenThereIsOne) {
    open(MockTeamService::demoOwnerId());
    InviteSheet sheet(service, {}, {});
    sheet.show();
    // The clipboard is shared outside the sheet, so a known text is put there first. Finding it
    // again shows that a failed request leaves the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    service->fail("inviteLink", TeamError::notAuthorized());
    click(sheet.copyButton());
    QTRY_VERIFY_WITH_TIMEOUT(service->calls("inviteLink") == 1, hangGuardMs);
    // The count above says only that the call was made. Its answer has to be handled before it
    // makes sense to check that nothing was copied.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_FALSE(sheet.linkCopied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
    EXPECT_EQ(sheet.copyButton()->text(), KavrelCopy::shared().text("mac.team_copy_link"));

    service->succeed("inviteLink");
    click(sheet.copyButton());
    QTRY_VERIFY_WITH_TIMEOUT(sheet.linkCopied(), hangGuardMs);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *mockTeam->inviteLink());
    EXPECT_EQ(sheet.copyButton()->text(), QStringLiteral("Gekopieerd!"));
}

TEST_F(TeamMembersScreens, TheInviteSheetSpeaksEnglishInAnEnglishWindow) {
    open(MockTeamService::demoOwnerId());
    // Set before the sheet is made, so that its texts are in English from the start.
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    InviteSheet sheet(service, {}, {});
    auto* host = sheet.makeHost(window.get());
    host->show();
    EXPECT_EQ(host->options().title, QStringLiteral("Invite team members"));
    QTest::keyClicks(sheet.emailField()->lineEdit(), QStringLiteral("geen adres"));
    QTest::keyClick(sheet.emailField()->lineEdit(), Qt::Key_Return);
    // No wait is needed, because the sheet refuses this text itself and never asks the service.
    EXPECT_EQ(sheet.errorText(), std::optional<QString>(QStringLiteral("This is not a valid email address.")));
    click(sheet.copyButton());
    QTRY_VERIFY_WITH_TIMEOUT(sheet.linkCopied(), hangGuardMs);
    EXPECT_EQ(sheet.copyButton()->text(), QStringLiteral("Copied!"));
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

TEST_F(TeamMembersScreens, SheetsReloadThePageOnlyAfterAChange) {
    open(MockTeamService::demoOwnerId());
    page->presentInvite();
    QTRY_VERIFY_WITH_TIMEOUT(find<InviteSheet>(QStringLiteral("inviteSheet")) != nullptr, hangGuardMs);
    // Each load of the page asks for the current workspace, so this count tells whether closing a
    // sheet caused a reload.
    const int loadsBefore = service->calls("currentWorkspace");
    click(find(QStringLiteral("inviteCloseButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!router.active().has_value(), hangGuardMs);
    // Lets any reload that was started get as far as its call; checked at once, the count could be
    // unchanged just because the reload had not run yet.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_EQ(service->calls("currentWorkspace"), loadsBefore);
    // The closed sheet goes, so the one found next is the sheet on screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    page->presentInvite();
    QTRY_VERIFY_WITH_TIMEOUT(find<InviteSheet>(QStringLiteral("inviteSheet")) != nullptr, hangGuardMs);
    auto* sheet = find<InviteSheet>(QStringLiteral("inviteSheet"));
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("invite-sheet"));
    QTest::keyClicks(sheet->emailField()->lineEdit(), QStringLiteral("iemand@firma.example"));
    QTest::keyClick(sheet->emailField()->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(page->data().invites.size() == 1 && page->reloadsRunning() == 0, hangGuardMs);
    EXPECT_GT(service->calls("currentWorkspace"), loadsBefore);
}

// The alias runs these checks on the same fixture under a suite name of its own. A value that is
// not an exact tab name falls back to the overview, as "Templates" does with its capital.
TEST_F(TeamSectionDemo, OpensOnTheTemplatesTabOnlyForTheExactValue) {
    for (const auto& [value, expected] : {std::pair{"templates", TeamTab::templates}, std::pair{"Templates", TeamTab::overview}}) {
        startModel({{"KAVREL_DEMO_SECTION", value}});
        // The services come from the model that was just started and not from open(), so the
        // fixture's scripted service and mock organisation play no part here.
        showSection(TeamSectionServices::from(harness->model()));
        // Read before the load ends, since the first tab is chosen when the page is made.
        EXPECT_EQ(page->tab(), expected) << value;
        QTRY_VERIFY_WITH_TIMEOUT(page->loaded() && page->reloadsRunning() == 0, hangGuardMs);
        // The mock organisation: the templates tab shows the templates page itself.
        if (expected == TeamTab::templates) {
            EXPECT_NE(find(QStringLiteral("templatesSection")), nullptr);
        }
    }
}

TEST_F(TeamMembersScreens, WithoutAnOrganisationTheStartCardOpensTeamCreation) {
    open(MockTeamService::demoOwnerId(), false);
    mockTeam->setWorkspace(std::nullopt);
    // This load succeeds and finds no organisation, which is what sets it apart from a failed one
    // and brings the start card.
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("startTeamCard")) != nullptr && page->reloadsRunning() == 0,
        hangGuardMs);
    EXPECT_EQ(find(QStringLiteral("teamTabs")), nullptr);
    // A reload that finds still no organisation keeps the card that is there.
    const QPointer<QWidget> card = find(QStringLiteral("startTeamCard"));
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->reloadsRunning() == 0, hangGuardMs);
    // The same widget must still be there: a new card on every reload could vanish under the
    // user's click.
    EXPECT_EQ(find(QStringLiteral("startTeamCard")), card.data());
    click(find(QStringLiteral("startTeamButton")));
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("teamOnboardingSheet")) != nullptr, hangGuardMs);

    // The organisation tab shows the organisation page once there is an organisation.
    mockTeam->setWorkspace(Workspace{"org-mock", "Veldkamp B.V.", std::nullopt, false, std::nullopt});
    // Closes the creation sheet that the button opened, since the organisation now appears by way
    // of the mock and not through that sheet.
    router.dismiss();
    page->reload(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->data().workspace.has_value() && page->reloadsRunning() == 0, hangGuardMs);
    page->setTab(TeamTab::organization);
    // The page was made without an organisation, so this also shows that its tabs are built later,
    // once a reload finds one.
    EXPECT_NE(find(QStringLiteral("workspaceSettingsView")), nullptr);
}
