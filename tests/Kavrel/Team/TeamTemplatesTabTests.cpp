/*
 * Drives the main window through the team section over a mock backend, with real mouse clicks and
 * key presses, and checks the team, template and organisation screens. The fixture signs in
 * through a `ModelHarness`. A test may then add templates or start again with another environment,
 * after which it builds the window, opens the team section and picks a tab. The loads and saves
 * answer later, so the helpers poll with `eventually` before they read a widget. The window is
 * built from the harness's model and has to go before the harness does, both on a restart and at
 * the end of a test.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/Features/Shared/MainWindowHooks.hpp"
#include "Kavrel/Features/Shell/MainWindowView.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Team/TeamSectionView.hpp"
#include "Kavrel/Features/Team/WorkspaceSettingsView.hpp"
#include "Kavrel/Features/Templates/TemplateRow.hpp"
#include "Kavrel/Features/Templates/TemplatesManagerView.hpp"
#include "Kavrel/Features/Templates/TemplatesSectionView.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Mocks/MockTemplateService.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

/// The main window at its smallest over the mock backend, signed in with the demo account.
class TeamInTheMainWindow : public ::testing::Test {
protected:
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 660;

    // Members are destroyed in reverse order, so the window goes before the harness whose model
    // its view uses. `view` is a plain pointer to a child of `window` and dangles once the window
    // is reset, until `showMainWindow` sets it again.
    std::unique_ptr<ModelHarness> harness;
    std::unique_ptr<QWidget> window;
    MainWindowView* view = nullptr;

    void SetUp() override {
        // Language and appearance live in shared objects that outlast a test, so both are set
        // afresh here. Otherwise a test that ran earlier could leave its language behind in the
        // labels.
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        start();
    }
    /// The mock environment reading `environment`, with the demo account signed in.
    void start(std::map<std::string, std::string> environment = {}) {
        // A test may call this a second time with a window open. That window was built from the
        // model of the harness replaced on the next line, so it has to be gone first.
        window.reset();
        harness = std::make_unique<ModelHarness>(std::move(environment));
        ASSERT_TRUE(harness->signInDemoAndSettle());
        // The release notes of a first launch would cover the screens under test.
        harness->model().setUnseenNotes({});
    }
    void TearDown() override {
        window.reset();
        // The order matters: the window goes first so that it starts no more calls, then the
        // running calls finish, then the events they posted are delivered. The harness is released
        // last, when nothing of these can still reach its model.
        ASSERT_TRUE(ModelHarness::eventually([] { return BackgroundCall::inFlight() == 0; }));
        QApplication::processEvents();
        harness.reset();
    }

    /// A few more of the organisation's own templates, ready at once.
    void addTemplates(const std::vector<std::string>& names) {
        // The cast gives null when the environment holds another kind of service, and the
        // assertion then ends this helper. It leaves the helper alone, not the calling test, which
        // goes on without the extra templates.
        auto templates = std::dynamic_pointer_cast<MockTemplateService>(harness->env().templateService());
        ASSERT_NE(templates, nullptr);
        // The delay has to be zero before the saves below, so that generation does not keep the
        // new templates pending while the test waits.
        templates->setGenerationDelay(0);
        for (const auto& name : names) {
            const auto config = TemplateBuilderConfig::makeDefault(name, TemplateScope::organization, std::nullopt);
            ASSERT_TRUE(templates->saveTemplate(config, std::nullopt, std::string("org-mock")).has_value());
        }
        // A listing that fails counts as not ready and is asked for again on the next poll. The
        // wait ends at the first listing without a pending entry, so the window opened afterwards
        // loads finished templates.
        ASSERT_TRUE(ModelHarness::eventually([&] {
            const auto listed = templates->listTemplates("nl");
            return listed && std::ranges::none_of(*listed, [](const PromptTemplate& item) {
                       return item.generationStatus == TemplateGenerationStatus::pending;
                   });
        }));
    }

    // Needs a live harness, since the view takes its model. The layout makes the view a child of
    // `window`, so resetting the window deletes the view too. The events are processed so that the
    // layout has placed the widgets before a test clicks on them.
    void showMainWindow() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new MainWindowView(harness->model(), MainWindowHooks{});
        layout->addWidget(view);
        window->resize(minimumWidth, minimumHeight);
        window->show();
        QApplication::processEvents();
    }

    // Searches all descendants of the window, dialogs inside it included, and gives null when none
    // has both the name and the type. It needs `showMainWindow` to have run.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }

    /// Opens the team section from the sidebar and waits for its first load.
    TeamSectionView* openTeam(bool withOrganisation = true) {
        auto* row = find(QStringLiteral("navRow-team"));
        // The assertions that return at once work only in functions without a result. This one
        // reports the failure and returns null by hand, and the callers assert on that.
        EXPECT_NE(row, nullptr);
        if (!row) return nullptr;
        QTest::mouseClick(row, Qt::LeftButton);
        TeamSectionView* section = nullptr;
        EXPECT_TRUE(ModelHarness::eventually([&] {
            // The content is asked for again on each poll, because the click may not have switched
            // it yet. Until the team section is there the cast gives null and the poll goes on.
            // With `withOrganisation` false the load has to end without a workspace, so an
            // unexpected organisation makes the wait fail as well.
            section = qobject_cast<TeamSectionView*>(view->content());
            return section && section->loaded() && section->reloadsRunning() == 0 &&
                   section->data().workspace.has_value() == withOrganisation;
        }));
        return section;
    }

    void clickTab(TeamSectionView* section, TeamTab tab) {
        auto* tabs = section->findChild<V7Segmented*>(QStringLiteral("teamTabControl"));
        ASSERT_NE(tabs, nullptr);
        // The tab's enum value serves as the segment's index, so the two have to keep the same
        // order. The check after the click catches a mismatch, as another tab would then be open.
        const int index = int(tab);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->segmentRect(index).center().toPoint());
        ASSERT_EQ(section->tab(), tab);
    }

    /// Whether the whole of `widget` can be brought into the section's view by scrolling it.
    static bool fullyShownWhenScrolledTo(TeamSectionView* section, QWidget* widget) {
        // Looks among direct children alone, so that a scroll area deeper inside a page is not
        // taken for the section's own.
        auto* scroll = section->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        if (!scroll) return false;
        scroll->ensureWidgetVisible(widget, 0, 0);
        QApplication::processEvents();
        // The visible region is what remains after the parents clip the widget. A row of 60 pixels
        // with 50 in view gives a height of 50 and fails, and so does a widget larger than the
        // viewport, however far it is scrolled.
        return widget->visibleRegion().boundingRect().size() == widget->size();
    }
};

TEST_F(TeamInTheMainWindow, TheDemoAccountOwnsTheOrganisationAndReachesEveryTeamScreen) {
    showMainWindow();
    const auto sections = harness->model().visibleSidebarSections();
    EXPECT_NE(std::ranges::find(sections, SidebarSection::team), sections.end());
    TeamSectionView* section = openTeam();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->myRole(), OrgRole::owner);
    EXPECT_TRUE(section->canManage());

    clickTab(section, TeamTab::templates);
    // Filled in by the polling lambda through its reference. The page may exist before its manager
    // and the manager before its templates, so each is checked in turn and the last successful
    // poll leaves a usable pointer.
    TemplatesManagerView* manager = nullptr;
    ASSERT_TRUE(ModelHarness::eventually([&] {
        auto* page = section->findChild<TemplatesSectionView*>(QStringLiteral("templatesSection"));
        manager = page ? page->manager() : nullptr;
        return manager && !manager->templates().empty();
    }));
    EXPECT_TRUE(manager->canManage());
    ASSERT_TRUE(manager->newButton()->isVisible());
    EXPECT_EQ(manager->newButton()->text(), KavrelCopy::shared().text("mac.tpl_new"));

    clickTab(section, TeamTab::organization);
    auto* organisation = section->findChild<WorkspaceSettingsView*>(QStringLiteral("workspaceSettingsView"));
    ASSERT_NE(organisation, nullptr);
    // The branding loads after the page opens, so the save button is judged once that load has
    // ended.
    ASSERT_TRUE(ModelHarness::eventually([&] { return organisation->brandingLoaded(); }));
    auto* save = organisation->findChild<KavrelButton*>(QStringLiteral("orgSaveButton"));
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(TeamInTheMainWindow, TheTemplatesTabShowsEveryRowWholeInTheSmallestWindow) {
    addTemplates({"Klantgesprek", "Wekelijkse stand-up", "Retrospectief met het hele ontwikkelteam"});
    showMainWindow();
    TeamSectionView* section = openTeam();
    ASSERT_NE(section, nullptr);
    clickTab(section, TeamTab::templates);
    auto* page = section->findChild<TemplatesSectionView*>(QStringLiteral("templatesSection"));
    ASSERT_NE(page, nullptr);
    // The manager lists at least seven templates, yet four rows are expected below: `row` gives
    // null for a template that has none, and the loop leaves those out.
    ASSERT_TRUE(ModelHarness::eventually([&] { return page->manager() && page->manager()->templates().size() >= 7; }));
    ASSERT_TRUE(ModelHarness::eventually([] { return BackgroundCall::inFlight() == 0; }));
    QApplication::processEvents();

    // Embedded, the page scrolls with the section: no scroll area of its own to squeeze it.
    EXPECT_TRUE(page->findChildren<QScrollArea*>().isEmpty());
    EXPECT_GE(page->height(), page->minimumSizeHint().height());
    std::vector<TemplateRow*> rows;
    for (const auto& item : page->manager()->templates())
        if (TemplateRow* row = page->manager()->row(item.id)) rows.push_back(row);
    ASSERT_EQ(rows.size(), 4u);
    for (TemplateRow* row : rows) {
        SCOPED_TRACE(row->objectName().toStdString());
        EXPECT_GE(row->height(), row->minimumHeight());
        EXPECT_TRUE(fullyShownWhenScrolledTo(section, row));
    }
    // The loop above left the section scrolled to the last row it checked. Going back to the top
    // makes the rendered image start at the same place on each run.
    section->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)->verticalScrollBar()->setValue(0);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("templates-tab-min"));
}

TEST_F(TeamInTheMainWindow, ATemplateSavedFromTheTabShowsItsNoteAndItsRow) {
    showMainWindow();
    TeamSectionView* section = openTeam();
    ASSERT_NE(section, nullptr);
    clickTab(section, TeamTab::templates);
    auto* page = section->findChild<TemplatesSectionView*>(QStringLiteral("templatesSection"));
    ASSERT_TRUE(ModelHarness::eventually([&] { return page && page->manager() && !page->manager()->templates().empty(); }));
    // Taken before the sheet opens, so that the wait after saving can look for exactly one more
    // template, whatever number the mock began with.
    const auto before = page->manager()->templates().size();

    QTest::mouseClick(page->manager()->newButton(), Qt::LeftButton);
    QWidget* sheet = nullptr;
    // The assignment inside the condition keeps the sheet found by the poll that succeeds, so no
    // second search is needed.
    ASSERT_TRUE(ModelHarness::eventually([&] { return (sheet = find(QStringLiteral("templateBuilderSheet"))) != nullptr; }));
    auto* name = sheet->findChild<QWidget*>(QStringLiteral("builderName"))->findChild<QLineEdit*>();
    QTest::keyClicks(name, QStringLiteral("Kwartaalgesprek"));
    QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("builderSave")), Qt::LeftButton);
    ASSERT_TRUE(ModelHarness::eventually([&] { return page->manager()->templates().size() == before + 1; }));
    ASSERT_TRUE(ModelHarness::eventually([] { return BackgroundCall::inFlight() == 0; }));
    QApplication::processEvents();

    auto* note = page->findChild<QWidget*>(QStringLiteral("templatesInfoBanner"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(fullyShownWhenScrolledTo(section, note));
    // Finds the template by name, since its id is given during saving and the test cannot know it
    // beforehand. The iterator points into the manager's list, so it is used at once, with no
    // events processed before the id is read.
    const auto saved = std::ranges::find(page->manager()->templates(), std::string("Kwartaalgesprek"), &PromptTemplate::name);
    ASSERT_NE(saved, page->manager()->templates().end());
    TemplateRow* row = page->manager()->row(saved->id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(fullyShownWhenScrolledTo(section, row));
}

TEST_F(TeamInTheMainWindow, ATeamCreatedInTheDemonstrationIsItsCreatorsToManage) {
    // `SetUp` has already started a harness with an empty environment. This call drops it and
    // signs in again with the setting in place, which is why it comes before the window is built.
    start({{"KAVREL_MOCK_TEAM", "none"}});
    showMainWindow();
    TeamSectionView* section = openTeam(false);
    ASSERT_NE(section, nullptr);
    QTest::mouseClick(find(QStringLiteral("startTeamButton")), Qt::LeftButton);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(ModelHarness::eventually([&] { return (sheet = find(QStringLiteral("teamOnboardingSheet"))) != nullptr; }));
    // The sheet fills in its first card once shown; the card it replaced goes, so the field found
    // is the one on screen, whose dialog owns the keyboard.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* name = sheet->findChild<QWidget*>(QStringLiteral("tobOrgName"))->findChild<QLineEdit*>();
    ASSERT_TRUE(name->isVisible());
    // Selecting everything first makes the typed name replace whatever the field already holds
    // instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Bakkerij Jansen"));
    // Each step is a card of its own; the one of the step before may still be on its way out.
    const auto primary = [&] {
        // Returns the visible button, or null while no card shows one. It searches again on each
        // call, because a pointer kept from one step may belong to a card that is being removed in
        // the next.
        QWidget* shown = nullptr;
        for (QWidget* button : sheet->findChildren<QWidget*>(QStringLiteral("tobPrimary")))
            if (button->isVisible()) shown = button;
        return shown;
    };
    QTest::mouseClick(primary(), Qt::LeftButton);  // to the invitations
    ASSERT_TRUE(ModelHarness::eventually([&] { return primary() != nullptr; }));
    QTest::mouseClick(primary(), Qt::LeftButton);  // create, none invited
    // Creating the team is answered later. The wait asks for the final card and for its button, so
    // the next click does not land on a card that is still being replaced.
    ASSERT_TRUE(ModelHarness::eventually([&] {
        auto* done = find(QStringLiteral("tobDoneOrg"));
        return done && done->isVisible() && primary();
    }));
    QTest::mouseClick(primary(), Qt::LeftButton);  // to the team
    // The new workspace reaches the section through a reload. Waiting until no reload is running
    // keeps the checks below from reading data that is about to change.
    ASSERT_TRUE(ModelHarness::eventually([&] {
        return section->data().workspace.has_value() && section->reloadsRunning() == 0;
    }));
    EXPECT_EQ(section->data().workspace->name, "Bakkerij Jansen");
    EXPECT_EQ(section->myRole(), OrgRole::owner);
    EXPECT_TRUE(section->canManage());

    clickTab(section, TeamTab::organization);
    auto* organisation = section->findChild<WorkspaceSettingsView*>(QStringLiteral("workspaceSettingsView"));
    ASSERT_NE(organisation, nullptr);
    ASSERT_TRUE(ModelHarness::eventually([&] { return organisation->brandingLoaded(); }));
    auto* orgName = organisation->findChild<QWidget*>(QStringLiteral("orgNameField"))->findChild<QLineEdit*>();
    EXPECT_EQ(orgName->text(), QStringLiteral("Bakkerij Jansen")) << "the new organisation's name, not the demo company's";
}

}  // namespace
}  // namespace kavrel::test
