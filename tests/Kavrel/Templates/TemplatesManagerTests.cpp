/*
 * Drives the templates manager through a scripted service and checks what its rows, banner, note
 * and polling do. A test usually sets a listing, shows or reloads the manager, waits for the
 * background calls to drain, and then reads the widgets. The service's call counts show whether a
 * reload took place. Timed behaviour runs on the harness clock, which the tests advance
 * themselves, so intervals of several seconds need no real waiting. The last test builds its own
 * harness because it needs an environment variable set.
 */
#include "tests/Kavrel/Templates/TemplatesFixture.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/TemplateRow.hpp"
#include "Kavrel/Features/Templates/TemplateStatusChip.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// A missing label gives a null string, so a comparison with real text fails instead of crashing
// the test.
QString labelText(QWidget* parent, const char* name) {
    auto* label = parent->findChild<KavrelLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Whether `parent` has a child `name` that is shown (rows keep their parts and hide the unused).
bool shows(QWidget* parent, const char* name) {
    auto* child = parent->findChild<QWidget*>(QString::fromLatin1(name));
    // isVisibleTo asks whether the child would show if the parent did, so the result does not
    // depend on the window being on screen. A child that does not exist counts as not shown.
    return child && child->isVisibleTo(parent);
}

QAction* menuAction(TemplateRow* row, const char* name) {
    return row->menu()->findChild<QAction*>(QString::fromLatin1(name));
}

// Covers pending, regenerating, failed, ready and no status at all, plus one system template that
// must not become a row.
std::vector<PromptTemplate> mixedListing() {
    auto pending = templateOf("p", "Wekelijks overleg", TemplateScope::organization, TemplateGenerationStatus::pending);
    auto regenerating = templateOf("r", "Klantgesprek", TemplateScope::team, TemplateGenerationStatus::regenerating);
    // "missing" matches none of the groups the test passes in, so only "g2" can contribute a name
    // to the access label.
    regenerating.teamIds = {"missing", "g2"};
    auto failed = templateOf("f", "Retro", TemplateScope::user, TemplateGenerationStatus::failed);
    failed.generationError = "Het model gaf geen antwoord.";
    auto ready = templateOf("d", "Directieoverleg met alle afdelingshoofden en de raad van toezicht", TemplateScope::organization);
    ready.isDefault = true;
    ready.description = "Werkoverleg \u00B7 gemiddeld";
    auto plain = templateOf("n", "Zonder status", TemplateScope::team, std::nullopt);
    return {templateOf("sys-1", "Vergaderverslag", TemplateScope::system), pending, regenerating, failed, ready, plain};
}

}  // namespace

TEST_F(TemplatesScreens, RowsShowEachGenerationState) {
    service->setListing(mixedListing());
    auto* manager = showManager(true, Workspace{"w1", "Veldkamp", std::nullopt, false, std::nullopt},
                                {{"g1", "Sales", std::nullopt, std::nullopt}, {"g2", "Support", std::nullopt, std::nullopt}});

    // System templates are never rows; the own ones keep the service's order.
    EXPECT_EQ(manager->row("sys-1"), nullptr);
    // The title is built from the workspace name "Veldkamp" given to showManager.
    EXPECT_EQ(labelText(manager, "templatesGroupTitle"), QStringLiteral("Van Veldkamp"));

    struct Case {
        const char* id;
        const char* chip;  // empty: none
        bool chipFailed;
        bool progress;
        bool retry;
        bool errorLine;
    };
    // Pending and regenerating share the progress indicator and differ only in chip text. Failed
    // swaps progress for a retry button and an error line. Ready and no status look alike: no
    // chip, no progress, no retry.
    const Case cases[] = {
        {"p", "Wordt aangemaakt", false, true, false, false},
        {"r", "Wordt bijgewerkt", false, true, false, false},
        {"f", "Genereren mislukt", true, false, true, true},
        {"d", "", false, false, false, false},
        {"n", "", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TemplateRow* row = manager->row(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(shows(row, "templateStatusChip"), *c.chip != '\0');
        if (*c.chip != '\0') {
            auto* chip = row->findChild<TemplateStatusChip*>(QStringLiteral("templateStatusChip"));
            EXPECT_EQ(chip->text(), QString::fromUtf8(c.chip));
            EXPECT_EQ(chip->failed(), c.chipFailed);
        }
        EXPECT_EQ(shows(row, "templateProgress"), c.progress);
        EXPECT_EQ(row->retryButton()->isVisibleTo(row), c.retry);
        EXPECT_EQ(shows(row, "templateGenerationError"), c.errorLine);
        EXPECT_TRUE(row->editButton()->isVisibleTo(row));
        EXPECT_TRUE(row->menuButton()->isVisibleTo(row));
        // The tag follows isDefault, which mixedListing sets on "d" alone, and not the generation
        // status.
        EXPECT_EQ(shows(row, "templateDefaultTag"), std::string_view(c.id) == "d");
    }
    // The current default keeps its menu entry, but disabled and with another text. "p" shows that
    // a template still being generated can be made the default.
    EXPECT_FALSE(menuAction(manager->row("d"), "templateMakeDefault")->isEnabled());
    EXPECT_EQ(menuAction(manager->row("d"), "templateMakeDefault")->text(), text("mac.tpl_is_default"));
    EXPECT_TRUE(menuAction(manager->row("p"), "templateMakeDefault")->isEnabled());
    EXPECT_EQ(labelText(manager->row("r"), "templateAccess"), QStringLiteral("\u00B7 Support"));

    window->resize(760, 620);
    renderScreens(*window, QStringLiteral("templates"), QStringLiteral("manager"));
}

// Calls the label function directly, without showing a manager. Only the team scope looks at
// teamIds: the organization case carries "g1" and still gets the organisation text. A team
// template without ids gets that same text, and one whose ids are all unknown gets the general
// groups text.
TEST_F(TemplatesScreens, AccessLabelNamesWhoSeesATemplate) {
    // "g1" is listed twice on purpose: the first entry wins, so the label says "Sales" and not
    // "Dubbel". Names follow the order of the template's ids, not of this list, so {"g2", "g1"}
    // gives "Support, Sales". Unknown ids are skipped, so {"x", "g2"} gives just "Support".
    const std::vector<SubTeam> groups{{"g1", "Sales", std::nullopt, std::nullopt},
                                      {"g2", "Support", std::nullopt, std::nullopt},
                                      {"g1", "Dubbel", std::nullopt, std::nullopt}};
    struct Case {
        TemplateScope scope;
        std::vector<std::string> teamIds;
        QString expected;
    };
    const Case cases[] = {
        {TemplateScope::system, {}, text("mac.tpl_visible_system")},
        {TemplateScope::organization, {"g1"}, text("mac.tpl_visible_org")},
        {TemplateScope::user, {}, text("mac.tpl_visible_org")},
        {TemplateScope::team, {}, text("mac.tpl_visible_org")},
        {TemplateScope::team, {"x", "g2"}, QStringLiteral("\u00B7 Support")},
        {TemplateScope::team, {"g2", "g1"}, QStringLiteral("\u00B7 Support, Sales")},
        {TemplateScope::team, {"x", "y"}, text("mac.tpl_visible_groups")},
    };
    for (const auto& c : cases) {
        auto item = templateOf("t", "T", c.scope);
        item.teamIds = c.teamIds;
        EXPECT_EQ(TemplatesManagerView::accessLabel(item, groups), c.expected);
    }
}

TEST_F(TemplatesScreens, OnlyManagersGetControlsAndTheEmptyCard) {
    struct Case {
        bool canManage;
        std::vector<PromptTemplate> listing;
        bool emptyCard;
    };
    // The empty card needs both a manager and a listing without own templates. The second case has
    // the same listing as the first but no rights, so it shows no card.
    const Case cases[] = {
        {true, {templateOf("sys-1", "Vergaderverslag", TemplateScope::system)}, true},
        {false, {templateOf("sys-1", "Vergaderverslag", TemplateScope::system)}, false},
        {false, {templateOf("o", "Eigen", TemplateScope::organization)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canManage);
        // Has to precede showManager, because showing the manager triggers the load.
        service->setListing(c.listing);
        auto* manager = showManager(c.canManage);
        EXPECT_EQ(manager->newButton()->isVisible(), c.canManage);
        EXPECT_EQ(shows(manager, "templatesEmptyCard"), c.emptyCard);
        // Only the third listing contains "o"; the other cases skip this block.
        if (TemplateRow* row = manager->row("o")) {
            EXPECT_FALSE(row->editButton()->isVisibleTo(row));
            EXPECT_FALSE(row->menuButton()->isVisibleTo(row));
            // Without a workspace the group is the organisation's.
            EXPECT_EQ(labelText(manager, "templatesGroupTitle"), text("record.template_scope_organization"));
        }
        if (c.emptyCard) renderScreens(*window, QStringLiteral("templates"), QStringLiteral("manager-empty"));
        // Takes the manager out of the shared window, so the next case does not stack a second one
        // below it.
        delete manager;
    }
}

TEST_F(TemplatesScreens, PollsEveryFiveSecondsWhileGeneratingAndStopsWhenHidden) {
    auto pending = templateOf("p", "Wekelijks overleg", TemplateScope::organization, TemplateGenerationStatus::pending);
    service->setListing(std::vector{pending});
    auto* manager = showManager(true);
    ASSERT_TRUE(manager->isPolling());
    int calls = service->listCalls();

    // Not before five seconds of the app's clock...
    for (int i = 0; i < 18; ++i) ASSERT_TRUE(harness.clock().advance(0.25));
    // Eighteen steps of 0.25 make 4.5 seconds, just short of the interval. Settling first gives a
    // premature call the chance to be counted.
    ModelHarness::settle();
    EXPECT_EQ(service->listCalls(), calls);
    // ...and again after each reload.
    for (int round = 0; round < 2; ++round) {
        // The exact count matters: each round allows one further call, and calls is read again
        // afterwards so that the next round starts from the new total.
        ASSERT_TRUE(harness.driveUntil([&] { return service->listCalls() == calls + 1; }, 10));
        ASSERT_TRUE(settled());
        calls = service->listCalls();
    }

    // Ready: polling ends.
    pending.generationStatus = TemplateGenerationStatus::ready;
    service->setListing(std::vector{pending});
    ASSERT_TRUE(harness.driveUntil([&] { return service->listCalls() == calls + 1; }, 10));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(manager->isPolling());
    calls = service->listCalls();
    // The predicate never holds, so driveUntil uses up its whole limit. A poll that was still
    // scheduled would show up as an extra call.
    harness.driveUntil([] { return false; }, 12);
    EXPECT_EQ(service->listCalls(), calls);

    // Generating again, then hidden: nothing more is asked until it shows again.
    pending.generationStatus = TemplateGenerationStatus::regenerating;
    service->setListing(std::vector{pending});
    // Polling has ended by now, so the changed listing is only noticed through an explicit reload.
    manager->reload();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(manager->isPolling());
    manager->hide();
    EXPECT_FALSE(manager->isPolling());
    calls = service->listCalls();
    harness.driveUntil([] { return false; }, 12);
    EXPECT_EQ(service->listCalls(), calls);
    manager->show();
    // The clock is not driven here, so the call has to come from showing the manager and not from
    // a poll falling due.
    EXPECT_TRUE(ModelHarness::eventually([&] { return service->listCalls() == calls + 1; }));
}

TEST_F(TemplatesScreens, AFailedReloadKeepsTheListWarnsAndRetries) {
    service->setListing(std::vector{templateOf("a", "Eerste", TemplateScope::organization),
                                    templateOf("b", "Tweede", TemplateScope::organization)});
    auto* manager = showManager(true);
    ASSERT_NE(manager->row("a"), nullptr);

    // One failure is for the reload below, the other for the first automatic retry. The call after
    // that succeeds.
    service->failNextLists(2);
    manager->reload();
    ASSERT_TRUE(settled());
    EXPECT_NE(manager->row("a"), nullptr);
    EXPECT_NE(manager->row("b"), nullptr);
    // A failed load must not be mistaken for an empty listing.
    EXPECT_FALSE(shows(manager, "templatesEmptyCard"));
    EXPECT_EQ(manager->errorText(), std::optional(text("mac.tpl_load_failed")));
    EXPECT_NE(manager->findChild<StatusBanner*>(QStringLiteral("templatesErrorBanner")), nullptr);
    // Both templates are ready, so it is the failed load alone that keeps the polling going here.
    ASSERT_TRUE(manager->isPolling());
    renderScreens(*window, QStringLiteral("templates"), QStringLiteral("manager-load-failed"));

    // The retry fails too, the next one lists again and the warning goes.
    const int calls = service->listCalls();
    // With one call for showing and one for the failed reload, calls is 2. Call 3 uses up the
    // second failure and call 4 brings the list back.
    ASSERT_TRUE(harness.driveUntil([&] { return service->listCalls() == calls + 2; }, 15));
    ASSERT_TRUE(settled());
    EXPECT_EQ(manager->errorText(), std::nullopt);
    EXPECT_EQ(manager->findChild<StatusBanner*>(QStringLiteral("templatesErrorBanner")), nullptr);
    // With the load succeeded and nothing generating, no reason to poll is left.
    EXPECT_FALSE(manager->isPolling());
}

TEST_F(TemplatesScreens, RowsFollowTheirTemplatesInPlaceSoAnOpenMenuSurvivesTheReloads) {
    auto pending = templateOf("p", "Wekelijks overleg", TemplateScope::organization, TemplateGenerationStatus::pending);
    auto ready = templateOf("r", "Retro", TemplateScope::organization);
    service->setListing(std::vector{pending, ready});
    auto* manager = showManager(true);
    ASSERT_TRUE(manager->isPolling());
    // A QPointer turns null when its row is deleted, so the later comparison with
    // manager->row("r") cannot pass on a dangling address.
    const QPointer<TemplateRow> row = manager->row("r");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row->menuButton(), Qt::LeftButton);
    ASSERT_TRUE(ModelHarness::eventually([&] { return row->menu()->isVisible(); }));

    // While "p" generates the list reloads every five seconds; "r" changes meanwhile and a new
    // template comes before it.
    ready.isDefault = true;
    ready.description = "Werkoverleg \u00B7 kort";
    // "p" stays pending so that polling continues, and "n" goes in front of "r" so that the
    // existing row has to move.
    service->setListing(std::vector{pending, templateOf("n", "Nieuw", TemplateScope::organization), ready});
    const int calls = service->listCalls();
    ASSERT_TRUE(harness.driveUntil([&] { return service->listCalls() == calls + 1; }, 10));
    ASSERT_TRUE(settled());
    ASSERT_NE(manager->row("n"), nullptr);

    ASSERT_EQ(manager->row("r"), row.data()) << "the same row, not a new one";
    EXPECT_TRUE(row->menu()->isVisible()) << "the open menu stays open";
    EXPECT_TRUE(shows(row, "templateDefaultTag"));
    EXPECT_EQ(labelText(row, "templateDescription"), QStringLiteral("Werkoverleg \u00B7 kort"));
    EXPECT_FALSE(menuAction(row, "templateMakeDefault")->isEnabled());
    // Waits because the layout may assign the new positions only once events are processed.
    EXPECT_TRUE(ModelHarness::eventually([&] { return manager->row("n")->y() < row->y(); }))
        << "rows stand in the listed order";

    // The open menu acts on the template as it is listed now.
    const int actions = service->actionCalls();
    menuAction(row, "templateDuplicate")->trigger();
    // Triggering the action from code does not close the menu the way a click would.
    row->menu()->hide();
    ASSERT_TRUE(settled());
    EXPECT_EQ(service->actionCalls(), actions + 1);

    // A template that is gone takes its row along; the others stay.
    const QPointer<TemplateRow> generating = manager->row("p");
    service->setListing(std::vector{ready});
    manager->reload();
    ASSERT_TRUE(settled());
    EXPECT_EQ(manager->row("p"), nullptr);
    EXPECT_EQ(manager->row("n"), nullptr);
    // The lookup forgets the row first; the widget itself may be deleted a little later, hence the
    // wait.
    EXPECT_TRUE(ModelHarness::eventually([&] { return generating.isNull(); }));
    EXPECT_EQ(manager->row("r"), row.data());
}

// Two reloads overlap and their answers arrive in reverse order. The list has to reflect the
// reload that was started last, not the answer that came in last.
TEST_F(TemplatesScreens, ASupersededReloadIsDropped) {
    service->setListing(std::vector{templateOf("old", "Oud", TemplateScope::organization)});
    auto* manager = showManager(true);

    // The first reload hangs; a second one answers first; the late first answer is ignored.
    service->holdNextList({templateOf("stale", "Verouderd", TemplateScope::organization)});
    manager->reload();
    // Showing made call 1 and the held reload is call 2. Waiting for it ensures that the hold is
    // taken by the first reload and not by the second.
    ASSERT_TRUE(ModelHarness::eventually([&] { return service->listCalls() == 2; }));
    service->setListing(std::vector{templateOf("new", "Nieuw", TemplateScope::organization)});
    manager->reload();
    // settled() cannot be used here: the held call is still in flight, so the count would not
    // reach zero.
    ASSERT_TRUE(ModelHarness::eventually([&] { return manager->row("new") != nullptr; }));
    service->releaseList();
    // Waits until the late answer has been delivered, since checking earlier would prove nothing
    // about it being dropped.
    ASSERT_TRUE(settled());
    EXPECT_NE(manager->row("new"), nullptr);
    EXPECT_EQ(manager->row("stale"), nullptr);
}

TEST_F(TemplatesScreens, RowActionsReportTheirFailures) {
    // The failed status is what makes the retry button visible for the mouse clicks below.
    auto failed = templateOf("f", "Retro", TemplateScope::organization, TemplateGenerationStatus::failed);
    service->setListing(std::vector{failed});
    auto* manager = showManager(true, Workspace{"w1", "Veldkamp", std::nullopt, false, std::nullopt});

    struct Case {
        const char* action;
        std::optional<TemplateFailure> failure;
        std::optional<QString> shown;  // none: reloads
    };
    // A refusal for lack of rights has its own text for retry and for delete. A backend message is
    // shown literally for retry, while delete replaces "Server zegt nee." with a fixed text. A
    // failed "default" shows nothing and reloads the list, just like the duplicate that succeeds.
    const Case cases[] = {
        {"retry", TemplateFailure(TemplateSaveError::notAllowed()), text("mac.tpl_regen_no_rights")},
        {"retry", TemplateFailure(TemplateSaveError::backend("Te veel verzoeken.")), QStringLiteral("Te veel verzoeken.")},
        {"retry", TemplateFailure(APIError::timeout()), text("mac.tpl_regen_failed")},
        {"duplicate", TemplateFailure(APIError::network("x")), text("mac.tpl_duplicate_failed")},
        {"delete", TemplateFailure(TemplateSaveError::notAllowed()), text("mac.tpl_delete_no_rights")},
        {"delete", TemplateFailure(TemplateSaveError::backend("Server zegt nee.")), text("mac.team_remove_failed")},
        {"default", TemplateFailure(TemplateSaveError::backend("x")), std::nullopt},
        {"duplicate", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // The scripted failure covers the next action only, and the last case sets none so that
        // its action goes through.
        if (c.failure) service->failNextAction(*c.failure);
        const int calls = service->listCalls();
        // Looked up again in each pass instead of being kept across the reloads.
        TemplateRow* row = manager->row("f");
        ASSERT_NE(row, nullptr);
        const std::string_view action = c.action;
        if (action == "retry") QTest::mouseClick(row->retryButton(), Qt::LeftButton);
        else if (action == "duplicate") menuAction(row, "templateDuplicate")->trigger();
        else if (action == "delete") menuAction(row, "templateDelete")->trigger();
        else menuAction(row, "templateMakeDefault")->trigger();
        ASSERT_TRUE(settled());
        EXPECT_EQ(manager->errorText(), c.shown);
        // A failed action leaves the list alone; the others reload it.
        EXPECT_EQ(service->listCalls(), c.shown ? calls : calls + 1);
        service->setListing(std::vector{failed});
        manager->reload();
        // Leaves nothing in flight, so the call count read at the start of the next pass is
        // stable.
        ASSERT_TRUE(settled());
    }
}

TEST_F(TemplatesScreens, ASavedNoteStaysSixSecondsAfterItsReload) {
    service->setListing(std::vector{templateOf("a", "Eerste", TemplateScope::organization)});
    auto* manager = showManager(true);
    manager->presentBuilder(std::nullopt);
    ASSERT_TRUE(router.active().has_value());
    // The builder's save reports through its callback; drive it as the sheet does.
    service->setListing(std::vector{templateOf("a", "Eerste", TemplateScope::organization),
                                    templateOf("b", "Tweede", TemplateScope::organization)});
    // The sheet is found under the window because the fixture's modal presenter lives there, not
    // under the manager.
    auto* sheet = window->findChild<QWidget*>(QStringLiteral("templateBuilderSheet"));
    ASSERT_NE(sheet, nullptr);
    auto* name = sheet->findChild<QWidget*>(QStringLiteral("builderName"));
    ASSERT_NE(name, nullptr);
    // "builderName" is a wrapper around the field, so the keys go to the line edit inside it.
    QTest::keyClicks(name->findChild<QLineEdit*>(), QStringLiteral("Tweede"));
    QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("builderSave")), Qt::LeftButton);
    // The save is answered in the background, so the note is awaited first and the reload that
    // goes with it after that.
    ASSERT_TRUE(ModelHarness::eventually([&] { return manager->infoText().has_value(); }));
    EXPECT_EQ(*manager->infoText(), text("mac.tb_saved_note"));
    ASSERT_TRUE(settled());
    // The save closes the sheet by itself; the test never dismisses it.
    EXPECT_FALSE(router.active().has_value());
    EXPECT_NE(manager->row("b"), nullptr);
    // Twenty-two steps of 0.25 make 5.5 seconds, so the note must still be there. The test has not
    // moved the clock before this point, and the remaining half second is left to driveUntil
    // below.
    for (int i = 0; i < 22; ++i) ASSERT_TRUE(harness.clock().advance(0.25));
    ModelHarness::settle();
    EXPECT_TRUE(manager->infoText().has_value());
    EXPECT_TRUE(harness.driveUntil([&] { return !manager->infoText().has_value(); }, 8));
}

// The same setup runs with the value that opens the builder and with another one, so the variable
// merely being present is not enough.
TEST(TemplatesDemonstration, TheBuilderOpensOnItsOwnWhenAsked) {
    for (const char* value : {"template-builder", "other"}) {
        SCOPED_TRACE(value);
        ModelHarness harness(std::map<std::string, std::string>{{"KAVREL_DEMO_MODAL", value}});
        auto service = std::make_shared<ScriptedTemplateService>();
        KavrelModalRouter router;
        {
            // The inner block destroys the window and the manager in it while the router, service
            // and harness they use still exist.
            QWidget window;
            window.resize(1100, 780);
            new KavrelModalRouterView(&router, &window);
            auto* manager = new TemplatesManagerView(harness.model(), router, service, std::nullopt, true, {}, &window);
            window.show();
            manager->show();
            // For "other" nothing opens, so this runs to its limit and returns false.
            const bool opened = harness.driveUntil([&] { return router.active().has_value(); }, 3);
            EXPECT_EQ(opened, std::string_view(value) == "template-builder");
            router.dismiss();
        }
        // The in-flight count is shared by the whole process, so it has to drain before this
        // harness goes away and the next pass begins.
        ASSERT_TRUE(ModelHarness::eventually([] { return BackgroundCall::inFlight() == 0; }));
    }
}
