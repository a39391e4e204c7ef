/*
 * Tests two team widgets against a scripted mock service: the tab that lists and creates groups,
 * and the sheet that edits or deletes one group. A fixture for each builds the widget in a window
 * and passes it callbacks that only record, so a test can see what was asked of the owner and in
 * which order. Service calls end asynchronously, so a test acts, waits with idle() or
 * eventually(), and then reads errors, writes and callbacks. Holding an operation lets a test look
 * at the widget in the middle of a call.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Team/BrandColorSwatches.hpp"
#include "Kavrel/Features/Team/GroupDetailSheet.hpp"
#include "Kavrel/Features/Team/MemberDisplay.hpp"
#include "Kavrel/Features/Team/TeamGroupsTab.hpp"
#include "tests/Kavrel/Team/TeamScreenTest.hpp"
#include "tests/KavrelCore/Team/LogoFixtures.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// isVisibleTo() asks whether a label would show if `widget` did, so hidden parents above `widget`
// do not matter. Texts that occur twice stay in the list twice, which the check on a member's
// address counts on.
QStringList visibleLabelsIn(QWidget* widget) {
    QStringList texts;
    for (KavrelLabel* label : widget->findChildren<KavrelLabel*>()) {
        if (label->isVisibleTo(widget)) texts << label->text();
    }
    return texts;
}

const Workspace organisation{"org-1", "Veldkamp", std::nullopt, false, std::nullopt};

// Fixture for the tab alone. Its reload callback does not finish by itself, so a test decides when
// the creation that asked for it may end.
class GroupsTab : public TeamScreenTest {
protected:
    TeamGroupsTab* tab = nullptr;
    int reloads = 0;
    // The tab's own completion callback, kept until a test calls it. It is empty before the first
    // reload, and calling an empty std::function throws.
    std::function<void()> pendingReload;
    std::vector<std::string> opened;

    void SetUp() override {
        TeamScreenTest::SetUp();
        scriptTeam(standaloneMockTeam());
        newWindow(640, 560);
        auto* layout = new QVBoxLayout(window.get());
        tab = new TeamGroupsTab(
            service, nullptr,
            [this](std::function<void()> done) {
                ++reloads;
                pendingReload = std::move(done);
            },
            [this](const SubTeam& group) { opened.push_back(group.id); });
        // Adding the tab to the window's layout makes the window its parent and owner, so the
        // fixture keeps a plain pointer.
        layout->addWidget(tab);
        window->show();
    }

    template <typename T>
    T* find(const QString& name) { return tab->findChild<T*>(name); }
    KavrelTextField* field() { return find<KavrelTextField>(QStringLiteral("newGroupField")); }
    KavrelButton* createButton() { return find<KavrelButton>(QStringLiteral("newGroupCreate")); }
    // Replaces the text with real key events on the inner line edit, as a user would type it.
    void type(const QString& name) {
        field()->lineEdit()->clear();
        QTest::keyClicks(field()->lineEdit(), name);
    }
    // Also true when nothing was started, so it only says something after an action that has set
    // the flag.
    bool idle() { return ModelHarness::eventually([&] { return !tab->creatingSubTeam(); }); }
};

TEST_F(GroupsTab, EachRoleSeesWhatItMay) {
    // The second name holds markup, to show that the row prints it as plain text.
    const std::vector<SubTeam> groups{{"g-a", "Marketing", std::string("#0E8C4F"), std::nullopt},
                                      {"g-b", "<b>Sales</b>", std::nullopt, std::nullopt}};
    // What a role may see with and without groups. The field for a new group follows `manager` and
    // the list follows `withGroups`; the "none yet" text needs both to be false, because a manager
    // without groups gets the field instead.
    struct Case {
        bool manager;
        bool withGroups;
        bool newGroup, noneYet, list;
    };
    for (const Case c : {Case{true, false, true, false, false}, Case{false, false, false, true, false},
                         Case{true, true, true, false, true}, Case{false, true, false, false, true}}) {
        // Names the failing case by its two inputs: "10" is a manager without groups.
        SCOPED_TRACE(std::to_string(c.manager) + std::to_string(c.withGroups));
        tab->setContent(organisation, c.withGroups ? groups : std::vector<SubTeam>{}, c.manager);
        EXPECT_EQ(field()->isVisible(), c.newGroup);
        EXPECT_EQ(find<QWidget>(QStringLiteral("groupNoneYet"))->isVisible(), c.noneYet);
        EXPECT_EQ(find<QWidget>(QStringLiteral("groupList"))->isVisible(), c.list);
    }
    // Anyone can open a group; the name is shown as it is.
    auto* row = find<PlainButton>(QStringLiteral("groupRow-g-b"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(visibleLabelsIn(row).contains(QStringLiteral("<b>Sales</b>")));
    // The tab still has the content of the last case, where `manager` is false, so this click
    // shows that a plain member can open a group.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"g-b"});

    // A manager with groups gets both the field and the list into the rendered image.
    tab->setContent(organisation, groups, true);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("groups"));
}

TEST_F(GroupsTab, CreationFailuresKeepTheNameAndShowTheirMessage) {
    tab->setContent(organisation, {}, true);
    type(QStringLiteral("   "));
    QTest::mouseClick(createButton(), Qt::LeftButton);
    EXPECT_EQ(tab->subTeamError(), copy("mac.group_name_required"));
    // Blanks are refused by the tab itself, before any call goes out.
    EXPECT_EQ(service->calls("createSubTeam"), 0);

    struct Case {
        TeamFailure failure;
        QString shown;
    };
    // The text of a backend failure is shown as it came, a missing right gets its own message, and
    // the network failure and the timeout share the general one.
    const Case cases[] = {
        {TeamError::backend("Een groep met deze naam bestaat al."), QStringLiteral("Een groep met deze naam bestaat al.")},
        {TeamError::notAuthorized(), copy("mac.group_admins_only_create")},
        {TeamError::network(), copy("mac.group_create_failed")},
        {APIError::timeout(), copy("mac.group_create_failed")},
    };
    // Typed once for all cases: each round after the first sends what the failure before it left
    // in the field, blanks included.
    type(QStringLiteral("  Sales  "));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        service->fail("createSubTeam", c.failure);
        QTest::keyClick(field()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(idle());
        EXPECT_EQ(tab->subTeamError(), c.shown);
        EXPECT_EQ(field()->text(), QStringLiteral("  Sales  "));
        EXPECT_NE(find<InlineMessage>(QStringLiteral("newGroupError")), nullptr);
    }
    EXPECT_EQ(reloads, 0) << "no reload after a failure";
}

TEST_F(GroupsTab, ACreationRunsOnceAndLastsUntilTheReloadEnded) {
    tab->setContent(organisation, {}, true);
    type(QStringLiteral("Juridisch"));
    // The mock makes the group at once and only its answer waits, so the tab stays in the middle
    // of its creation until the release.
    service->hold("createSubTeam");
    QTest::mouseClick(createButton(), Qt::LeftButton);
    EXPECT_TRUE(tab->creatingSubTeam());
    EXPECT_FALSE(createButton()->isEnabled());
    EXPECT_EQ(createButton()->text(), QStringLiteral("Aanmaken…"));
    // Return and a second press while it runs send nothing more.
    QTest::keyClick(field()->lineEdit(), Qt::Key_Return);
    // Called directly because the disabled button would swallow a click; the tab itself has to
    // turn down a second creation while one runs.
    tab->createSubTeam();
    service->release("createSubTeam");
    ASSERT_TRUE(ModelHarness::eventually([&] { return reloads == 1; }));
    // Each call is counted on entry, so one sent by the Return or by the direct call would make
    // this more than 1.
    EXPECT_EQ(service->calls("createSubTeam"), 1);
    EXPECT_TRUE(tab->creatingSubTeam()) << "until the reload has ended";
    // The field is emptied on success, ahead of the reload's end, while the flag still stands.
    EXPECT_TRUE(field()->text().isEmpty());
    pendingReload();
    EXPECT_FALSE(tab->creatingSubTeam());
    EXPECT_TRUE(createButton()->isEnabled());
}

// Fixture for the sheet of group g1. Each test calls open() itself, since the role and the logo
// are fixed when the sheet is built.
class GroupSheet : public TeamScreenTest {
protected:
    GroupDetailSheet* sheet = nullptr;
    // Both callbacks write here, so one list shows which ran and in which order.
    std::vector<std::string> order;
    // What the logo picker answers next; empty stands for a dialog that was cancelled.
    std::optional<PickedLogo> nextPick;
    // Carries a query after the file name, which has to be dropped to get the path for removal:
    // teams/g1/logo.png.
    static constexpr const char* liveLogo =
        "https://backend.example/storage/v1/object/public/logos/org-1/teams/g1/logo.png?t=1741079700";

    // Three of the five belong to g1, one to g2 and one to no group. Those three have a lower-case
    // name with an accent, no name and an empty name, to try the sorting and the fallback to the
    // address.
    std::vector<TeamMember> members() {
        return {
            {"u1", "u1", "zoe@veldkamp.example", std::string("zoë de Wit"), OrgRole::member, std::string("g1")},
            {"u2", "u2", "anna@veldkamp.example", std::nullopt, OrgRole::admin, std::string("g1")},
            {"u3", "u3", "bram@veldkamp.example", std::string("Bram"), OrgRole::owner, std::string("g2")},
            {"u4", "u4", "x@veldkamp.example", std::string(""), OrgRole::member, std::string("g1")},
            {"u5", "u5", "y@veldkamp.example", std::string("Anton"), OrgRole::member, std::nullopt},
        };
    }

    void SetUp() override {
        TeamScreenTest::SetUp();
        scriptTeam(standaloneMockTeam());
    }

    void open(bool canManage, std::optional<std::string> logo = std::string(liveLogo)) {
        newWindow(760, 1000);
        order.clear();
        sheet = new GroupDetailSheet(
            SubTeam{"g1", "Sales", std::string("#1F4DBA"), logo}, "org-1", members(), canManage,
            [this] { order.push_back("changed"); }, [this] { order.push_back("close"); }, service, nullptr,
            window.get());
        // The picker reads nextPick when it is asked, so a test can set or change it after open().
        sheet->setLogoPicker([this] { return nextPick; });
        window->show();
        sheet->show();
        // Lets the pending show and layout events run, so that the controls are in place before a
        // test clicks them.
        QApplication::processEvents();
    }
    /// The shown one: replaced controls linger until the event loop deletes them.
    template <typename T>
    T* find(const QString& name) {
        T* found = nullptr;
        for (T* candidate : sheet->findChildren<T*>(name)) {
            // The last visible match wins. If none is visible the first one is returned, so null
            // means that no such control exists, hidden or not.
            if (!found || candidate->isVisible()) found = candidate;
        }
        return found;
    }
    KavrelButton* button(const char* name) { return find<KavrelButton>(QString::fromLatin1(name)); }
    // Waits for both flags, as an upload and a save or deletion are tracked apart.
    bool idle() { return ModelHarness::eventually([&] { return !sheet->busy() && !sheet->uploading(); }); }
};

TEST_F(GroupSheet, MembersAreListedByNameAndOthersSeeOnlyThem) {
    open(false);
    const auto listed = GroupDetailSheet::groupMembers(members(), "g1");
    std::vector<std::string> ids;
    for (const auto& m : listed) ids.push_back(m.id);
    // "" (an empty full name) sorts first, then anna (by address), then zoë.
    EXPECT_EQ(ids, (std::vector<std::string>{"u4", "u2", "u1"}));
    const QStringList shown = visibleLabelsIn(sheet->host()->card());
    EXPECT_TRUE(shown.contains(KavrelCopy::shared().text("mac.group_members_title", {{u"count", QStringLiteral("3")}})));
    EXPECT_EQ(shown.count(QStringLiteral("anna@veldkamp.example")), 1) << "an address as the name line only";
    // Null here says more than hidden: for someone who may not manage the group, the field and the
    // save button are not built at all.
    EXPECT_EQ(find<KavrelTextField>(QStringLiteral("groupNameField")), nullptr);
    EXPECT_EQ(button("groupSave"), nullptr);
    QTest::mouseClick(button("groupClose"), Qt::LeftButton);
    EXPECT_EQ(order, std::vector<std::string>{"close"});
}

TEST_F(GroupSheet, InitialsTakeTheFirstCharacterOrNothing) {
    // The first character is what a reader sees as one: an e with a combining accent is two code
    // points, and the emoji is several joined ones, yet each stays whole. Letters become capitals,
    // a blank counts as a character, and an empty name gives nothing.
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("émile"), QStringLiteral("É")},
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
        {QStringLiteral("👩‍💻 Dev"), QStringLiteral("👩‍💻")},
        {QStringLiteral(" "), QStringLiteral(" ")},
    };
    for (const auto& [name, initial] : cases) EXPECT_EQ(memberInitial(name), initial) << name.toStdString();
}

TEST_F(GroupSheet, ANewLogoGoesLiveOnlyOnSaveAndTheOldOneIsRemovedAfter) {
    open(true);
    nextPick = PickedLogo{logo_fixtures::jpeg, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    QTest::mouseClick(button("groupLogoPick"), Qt::LeftButton);
    ASSERT_TRUE(idle());
    ASSERT_EQ(service->uploads().size(), 1u);
    const std::string uploaded = service->uploads()[0].subPath;
    // The part after "logo-" is left open. What matters is that the name differs from logo.png, so
    // the upload does not overwrite the file the group still uses.
    EXPECT_TRUE(uploaded.starts_with("teams/g1/logo-") && uploaded.ends_with(".jpg")) << uploaded;
    EXPECT_EQ(service->uploads()[0].contentType, "image/jpeg");
    EXPECT_TRUE(service->subTeamWrites().empty()) << "the group keeps its logo until the save";
    EXPECT_TRUE(service->removals().empty());
    ASSERT_TRUE(sheet->logoUrl().has_value());
    EXPECT_TRUE(sheet->logoUrl()->startsWith(u"data:image/jpeg")) << "the mock's address of the new file";
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("group-sheet"));

    QTest::mouseClick(button("groupSave"), Qt::LeftButton);
    // Waits for the second callback, since closing is the last step of a save that went well.
    ASSERT_TRUE(ModelHarness::eventually([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"changed", "close"}));
    ASSERT_EQ(service->subTeamWrites().size(), 1u);
    const auto write = service->subTeamWrites()[0];
    EXPECT_EQ(write.brandLogoUrl, OptionalChange(sheet->logoUrl()->toStdString()));
    EXPECT_EQ(write.brandColor, OptionalChange(std::string("#1F4DBA"))) << "untouched values are sent again";
    // Only now does the old file go, named by its path inside the organisation's folder and
    // without the query. Removing it earlier would leave the group with a dead logo if the save
    // failed.
    EXPECT_EQ(service->removals(), std::vector<std::string>{"teams/g1/logo.png"});
}

TEST_F(GroupSheet, LogoFailuresAreReportedAndNothingIsLost) {
    open(true);
    // An upload that fails keeps the logo there was.
    service->fail("uploadLogo", TeamError::backend("Logo uploaden is niet gelukt."));
    nextPick = PickedLogo{logo_fixtures::png, QStringLiteral("image/png"), QStringLiteral("png")};
    QTest::mouseClick(button("groupLogoPick"), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sheet->errorText(), QStringLiteral("Logo uploaden is niet gelukt."));
    EXPECT_EQ(sheet->logoUrl(), QString::fromLatin1(liveLogo));
    // Replaces the failure above. Unlike a backend text, a missing right is answered with the
    // general logo message.
    service->fail("uploadLogo", TeamError::notAuthorized());
    QTest::mouseClick(button("groupLogoPick"), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sheet->errorText(), copy("mac.org_logo_failed"));
    nextPick.reset();
    QTest::mouseClick(button("groupLogoPick"), Qt::LeftButton);
    // No wait is needed, as a cancelled dialog starts no upload; the error from the attempt before
    // stays.
    EXPECT_EQ(sheet->errorText(), copy("mac.org_logo_failed")) << "a cancelled dialog changes nothing";

    // Removing the logo and saving clears it; when the old file cannot be removed, the dialog says so.
    QTest::mouseClick(find<PlainButton>(QStringLiteral("groupLogoRemove")), Qt::LeftButton);
    EXPECT_EQ(sheet->logoUrl(), std::nullopt);
    // Only the removal of the old file is made to fail; the write of the group goes through first.
    service->fail("removeLogo", APIError::network("offline"));
    QTest::mouseClick(button("groupSave"), Qt::LeftButton);
    ASSERT_TRUE(idle());
    // The write carries a change without a value, which is how the removed logo reaches the
    // service.
    EXPECT_EQ(service->subTeamWrites().back().brandLogoUrl, OptionalChange(std::optional<std::string>()));
    EXPECT_EQ(order, std::vector<std::string>{"changed"}) << "saved, and still open to say what failed";
    EXPECT_EQ(sheet->errorText(), copy("mac.group_logo_remove_failed"));
}

TEST_F(GroupSheet, SaveAndDeleteFailuresKeepTheSheetOpen) {
    struct Case {
        const char* operation;
        TeamFailure failure;
        QString shown;
    };
    // Order matters: the deletions come last, because the confirmation opened for the first of
    // them stays open through the second and is checked after the loop.
    const Case cases[] = {
        {"updateSubTeam", TeamError::backend("Groep bijwerken is niet gelukt."), QStringLiteral("Groep bijwerken is niet gelukt.")},
        {"updateSubTeam", TeamError::notAuthorized(), copy("mac.group_admins_only_manage")},
        {"updateSubTeam", APIError::timeout(), copy("mac.group_update_failed")},
        {"deleteSubTeam", TeamError::notAuthorized(), copy("mac.group_admins_only_delete")},
        {"deleteSubTeam", TeamError::network(), copy("mac.group_delete_failed")},
    };
    open(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        service->fail(c.operation, c.failure);
        if (std::string(c.operation) == "updateSubTeam") {
            QTest::mouseClick(button("groupSave"), Qt::LeftButton);
        } else {
            // The first deletion has to open the confirmation; the second finds it still open
            // after the failure, so the click is skipped.
            if (!sheet->confirmDelete()) QTest::mouseClick(find<PlainButton>(QStringLiteral("groupDelete")), Qt::LeftButton);
            ASSERT_TRUE(sheet->confirmDelete());
            QTest::mouseClick(button("groupDeleteYes"), Qt::LeftButton);
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(sheet->errorText(), c.shown);
        // Neither callback may run: the owner must not reload for a change that did not happen,
        // and the sheet must stay to show the error.
        EXPECT_TRUE(order.empty());
    }
    EXPECT_TRUE(sheet->confirmDelete()) << "a failed deletion keeps the confirmation";
    QTest::mouseClick(button("groupDeleteKeep"), Qt::LeftButton);
    EXPECT_FALSE(sheet->confirmDelete());

    // A name of blanks cannot be saved.
    auto* name = find<KavrelTextField>(QStringLiteral("groupNameField"));
    name->lineEdit()->setText(QStringLiteral("  "));
    EXPECT_FALSE(button("groupSave")->isEnabled());

    // While saving, Escape does nothing.
    name->lineEdit()->setText(QStringLiteral(" Verkoop "));
    // The failure from the cases above is still scripted and has to go first, or the held call
    // would answer it instead of saving.
    service->succeed("updateSubTeam");
    service->hold("updateSubTeam");
    QTest::mouseClick(button("groupSave"), Qt::LeftButton);
    EXPECT_TRUE(sheet->busy());
    // Sent while the save is held, so a sheet that obeyed it would put "close" in the list.
    QTest::keyClick(sheet->host()->card(), Qt::Key_Escape);
    EXPECT_TRUE(order.empty());
    service->release("updateSubTeam");
    ASSERT_TRUE(ModelHarness::eventually([&] { return order.size() == 2; }));
    EXPECT_EQ(service->subTeamWrites().back().name, " Verkoop ") << "sent as typed";
}

TEST_F(GroupSheet, OnlyStoredLogosOfTheOrganisationAreNamedForRemoval) {
    // A path is given only for an image inside the folder of org-1: the same file under org-2, a
    // path with "..", a text file, an embedded image and a text that is no address all give
    // nothing. This keeps a save from removing files that are not the organisation's logos.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {liveLogo, std::string("teams/g1/logo.png")},
        {"https://b.example/storage/v1/object/public/logos/org-1/brand_logo.jpg", std::string("brand_logo.jpg")},
        {"https://b.example/storage/v1/object/public/logos/org-2/teams/g1/logo.png", std::nullopt},
        {"https://b.example/storage/v1/object/public/logos/org-1/teams/../x/logo.png", std::nullopt},
        {"https://b.example/storage/v1/object/public/logos/org-1/notes.txt", std::nullopt},
        {"data:image/png;base64,iVBORw0KGgo=", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& [address, path] : cases)
        EXPECT_EQ(GroupDetailSheet::storedLogoPath(QString::fromLatin1(address), "org-1"), path) << address;
}

}  // namespace
}  // namespace kavrel::test
