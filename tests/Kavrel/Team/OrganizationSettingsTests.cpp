/*
 * Checks the organisation settings page against a mock team service whose calls can be held,
 * failed and released, so that each test decides when and how the backend answers. The fixture
 * places the page alone in a window, types and clicks as a user would, and compares three things:
 * what the page shows, what reached the service, and the feedback line. Showing the page starts
 * the load of the branding, so a test that wants special branding or a held answer must arrange it
 * before showPage. Loads, saves and uploads finish later, which is why nearly every step waits for
 * settled before it reads a result.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Team/BrandColorSwatches.hpp"
#include "Kavrel/Features/Team/LogoTileButton.hpp"
#include "Kavrel/Features/Team/WorkspaceSettingsView.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "tests/Kavrel/Team/TeamScreenTest.hpp"
#include "tests/KavrelCore/Team/LogoFixtures.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

// Preparation and showing are separate steps: prepare starts the model, showPage builds the page,
// and the service can be set up in between. Tests with nothing to arrange call open, which runs
// both.
class OrganizationPage : public TeamScreenTest {
protected:
    // A child of the window, which deletes it. The find helpers go through this pointer, so they
    // need a page that has been shown and is still alive.
    WorkspaceSettingsView* view = nullptr;
    // What the logo picker returns. It is read at the moment of the click, and an empty value
    // stands for a dialog the user cancelled.
    std::optional<PickedLogo> nextPick;
    // The links the page asked to open. The replaced opener records them and reports success
    // without opening anything.
    std::vector<QUrl> opened;

    /// The page over the mock organisation; `cached` loads the shared snapshot first.
    void prepare(bool cached = true, std::map<std::string, std::string> environment = {}) {
        startModel(std::move(environment));
        if (cached) harness->env().teamCenter()->refresh(true);
    }
    void open(bool cached = true, std::map<std::string, std::string> environment = {}) {
        prepare(cached, std::move(environment));
        showPage();
    }
    void showPage() {
        newWindow(720, 1180);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        view = new WorkspaceSettingsView(harness->model(), window.get(), service);
        // The picker and the link opener are replaced before the window shows, so no test reaches
        // a real file dialog or browser.
        view->setLogoPicker([this] { return nextPick; });
        view->setLinkOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        layout->addWidget(view);
        window->show();
    }

    template <typename T>
    T* find(const char* name) { return view->findChild<T*>(QString::fromLatin1(name)); }
    KavrelTextField* nameField() { return find<KavrelTextField>("orgNameField"); }
    KavrelTextField* brandNameField() { return find<KavrelTextField>("orgBrandNameField"); }
    KavrelButton* saveButton() { return find<KavrelButton>("orgSaveButton"); }
    // No message and an empty message read the same here.
    QString feedback() { return view->feedback().value_or(QString()); }
    // Goes through key events, so the page sees an edit by the user. Clearing with Backspace comes
    // first, so that even an empty value leaves an empty field instead of the old text.
    void retype(KavrelTextField* field, const QString& value) {
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(field->lineEdit(), value);
    }
    // Settled means that the branding is in and that neither a save nor an upload is running. The
    // wait can run out and return false, so callers assert on the result.
    bool settled() {
        return ModelHarness::eventually([&] { return view->brandingLoaded() && !view->saving() && !view->logoUploading(); });
    }
    static PickedLogo png() { return {logo_fixtures::png, QStringLiteral("image/png"), QStringLiteral("png")}; }
};

TEST_F(OrganizationPage, LateBrandingNeverOverwritesEditsAndSaveWaitsForIt) {
    prepare();
    // Must come before showPage, because the page asks for its branding as soon as it shows.
    service->holdBranding();
    service->setBranding({"Veldkamp Groep", std::string("Veldkamp"), std::string("#1F4DBA"), std::string("Georgia"),
                          std::nullopt});
    showPage();
    // The cached organisation shows at once; saving waits for the branding.
    EXPECT_TRUE(view->loaded());
    EXPECT_FALSE(find<QWidget>("workspaceLoading")->isVisible());
    EXPECT_FALSE(saveButton()->isEnabled());
    // A click while saving is off must be lost, not kept for later: the writes are still empty
    // after the branding has arrived.
    QTest::mouseClick(saveButton(), Qt::LeftButton);

    retype(nameField(), QStringLiteral("Eigen naam"));
    // The name and the font are edited before the branding arrives; the brand name and the colour
    // are left alone.
    view->fontMenu()->actions().at(1)->trigger();  // Arial
    service->releaseBranding();
    ASSERT_TRUE(settled());

    // The late branding is merged field by field. The edited name and font win over "Veldkamp
    // Groep" and "Georgia", while the untouched brand name and colour take the loaded values.
    EXPECT_EQ(nameField()->text(), QStringLiteral("Eigen naam"));
    EXPECT_EQ(view->brandFont(), QStringLiteral("Arial"));
    EXPECT_EQ(brandNameField()->text(), QStringLiteral("Veldkamp"));
    EXPECT_EQ(find<BrandColorSwatches>("")->selection(), std::optional<QString>(QStringLiteral("#1F4DBA")));
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_TRUE(service->brandingWrites().empty());

    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
    ASSERT_EQ(service->brandingWrites().size(), 1u);
    const auto write = service->brandingWrites().front();
    EXPECT_EQ(write.name, "Eigen naam");
    EXPECT_EQ(write.brandName, "Veldkamp");
    EXPECT_EQ(write.brandColor, "#1F4DBA");
    EXPECT_EQ(write.brandFont, "Arial");
    // No logo is sent as no value at all. An empty string would be the request to remove one.
    EXPECT_EQ(write.brandLogoUrl, std::nullopt);
    EXPECT_EQ(feedback(), copy("mac.saved"));
}

TEST_F(OrganizationPage, FailedBrandingLoadKeepsSaveOffUntilARetryLoadsIt) {
    open();
    service->fail("organizationBranding", APIError::network("offline"));
    view->hide();
    view->show();  // a new load
    ASSERT_TRUE(ModelHarness::eventually([&] { return find<InlineMessage>("orgBrandingError")->isVisible(); }));
    EXPECT_FALSE(saveButton()->isEnabled());
    // Calls the method directly, past the disabled button: the save itself must refuse as long as
    // the branding has not loaded.
    view->saveBranding();
    EXPECT_TRUE(service->brandingWrites().empty());

    service->succeed("organizationBranding");
    // The retry is the error message's own action button. The service is mended first, so this
    // load succeeds.
    QTest::mouseClick(find<InlineMessage>("orgBrandingError")->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_FALSE(find<InlineMessage>("orgBrandingError")->isVisible());
}

TEST_F(OrganizationPage, SaveSendsTrimmedTextsAndReportsEachOutcome) {
    struct Case {
        const char* name;
        // What the service answers to the save; none lets it succeed.
        std::optional<TeamFailure> failure;
        std::optional<std::string> sentName;  // none: nothing is sent
        const char* feedbackKey;
    };
    // The spaces show the trimming: "  Acme  " goes out as "Acme", while three spaces trim to
    // nothing and are stopped before any call. The failures show that a refusal for lack of rights
    // gets its own message and that other errors share the general one.
    const Case cases[] = {
        {"  Acme  ", std::nullopt, "Acme", "mac.saved"},
        {"   ", std::nullopt, std::nullopt, "mac.org_name_required"},
        {"Acme", TeamError::notAuthorized(), "Acme", "mac.group_admins_only_edit"},
        {"Acme", TeamError::backend("<b>Server</b> zegt nee"), "Acme", "mac.org_save_failed"},
        {"Acme", APIError::network("offline"), "Acme", "mac.org_save_failed"},
    };
    open();
    ASSERT_TRUE(settled());
    // The number of save calls expected so far. Failed saves count too, since the service was
    // asked: over the five cases it runs 1, 1, 2, 3, 4.
    std::size_t writes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure) service->fail("updateOrgBranding", *c.failure);
        else service->succeed("updateOrgBranding");
        retype(nameField(), QString::fromUtf8(c.name));
        // Choosing to inherit makes the save carry an empty colour, which is checked below for the
        // save that succeeds.
        find<BrandColorSwatches>("")->inheritButton()->click();
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        ASSERT_TRUE(settled());
        EXPECT_EQ(feedback(), copy(c.feedbackKey));
        EXPECT_EQ(nameField()->text(), QString::fromUtf8(c.name)) << "edits stay in the field";
        const auto calls = service->calls("updateOrgBranding");
        if (!c.sentName) {
            EXPECT_EQ(std::size_t(calls), writes) << "nothing sent";
            continue;
        }
        ++writes;
        EXPECT_EQ(std::size_t(calls), writes);
        if (!c.failure) {
            const auto write = service->brandingWrites().back();
            EXPECT_EQ(write.name, c.sentName);
            EXPECT_EQ(write.brandColor, std::optional<std::string>("")) << "inherit clears the colour";
        }
    }
}

TEST_F(OrganizationPage, LogoUploadStoresTheAddressAndFailuresKeepTheOldOne) {
    open();
    ASSERT_TRUE(settled());
    nextPick.reset();
    QTest::mouseClick(find<LogoTileButton>("orgLogoTile"), Qt::LeftButton);
    EXPECT_TRUE(service->uploads().empty()) << "a cancelled dialog uploads nothing";

    nextPick = png();
    QTest::mouseClick(find<LogoTileButton>("orgLogoTile"), Qt::LeftButton);
    ASSERT_TRUE(settled());
    ASSERT_EQ(service->uploads().size(), 1u);
    // The file name is built from the picked logo's extension, so "png" gives "brand_logo.png".
    EXPECT_EQ(service->uploads()[0].subPath, "brand_logo.png");
    EXPECT_EQ(service->uploads()[0].contentType, "image/png");
    ASSERT_TRUE(view->brandLogoUrl().has_value());
    EXPECT_TRUE(view->brandLogoUrl()->startsWith(u"data:image/png;base64,"));
    // An upload takes two calls: the file goes up first, then its address is written with the
    // branding. The page and the last write must agree on that address.
    EXPECT_EQ(service->brandingWrites().back().brandLogoUrl, view->brandLogoUrl()->toStdString());
    EXPECT_EQ(feedback(), copy("mac.org_logo_updated"));
    EXPECT_TRUE(ModelHarness::eventually([&] { return find<LogoTileButton>("orgLogoTile")->showsImage(); }));
    EXPECT_TRUE(find<PlainButton>("orgLogoRemove")->isVisible());
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("organization"));

    const auto kept = view->brandLogoUrl();
    // Either of the two calls can fail: sending the file or storing its address afterwards. Both
    // must leave the old logo in place and give the same message.
    for (const char* failing : {"uploadLogo", "updateOrgBranding"}) {
        SCOPED_TRACE(failing);
        service->fail(failing, TeamError::backend("Logo uploaden is niet gelukt."));
        QTest::mouseClick(find<LogoTileButton>("orgLogoTile"), Qt::LeftButton);
        ASSERT_TRUE(settled());
        EXPECT_EQ(feedback(), copy("mac.org_logo_failed"));
        EXPECT_EQ(view->brandLogoUrl(), kept);
        // Mends this call before the next round, so that each round fails at one step only.
        service->succeed(failing);
    }
}

TEST_F(OrganizationPage, LogoRemovalThatFailsBringsTheLogoBackAndSaysSo) {
    open();
    ASSERT_TRUE(settled());
    nextPick = png();
    view->uploadOrgLogo();
    ASSERT_TRUE(settled());
    const auto logo = view->brandLogoUrl();
    ASSERT_TRUE(logo.has_value());

    service->fail("updateOrgBranding", APIError::network("offline"));
    QTest::mouseClick(find<PlainButton>("orgLogoRemove"), Qt::LeftButton);
    // The logo disappears with the click, before the service has answered. When the answer is a
    // failure, the page puts the same address back.
    EXPECT_EQ(view->brandLogoUrl(), std::nullopt) << "hidden at once";
    ASSERT_TRUE(ModelHarness::eventually([&] { return view->brandLogoUrl() == logo; }));
    EXPECT_EQ(feedback(), copy("mac.org_logo_remove_failed"));

    service->succeed("updateOrgBranding");
    QTest::mouseClick(find<PlainButton>("orgLogoRemove"), Qt::LeftButton);
    // A removal is written as an empty string, which tells the backend to clear the logo; a
    // missing value would not say so.
    ASSERT_TRUE(ModelHarness::eventually([&] { return service->brandingWrites().back().brandLogoUrl == ""; }));
    // Lets the rest of the work finish, so the checks below see the state after the answer and not
    // just the early hiding.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_EQ(view->brandLogoUrl(), std::nullopt);
    EXPECT_FALSE(find<PlainButton>("orgLogoRemove")->isVisible());
}

TEST_F(OrganizationPage, AccessCardCopiesTheJoinLinkAndOpensThePortal) {
    open();
    ASSERT_TRUE(settled());
    // The clipboard outlives a single test, so it is emptied first to keep older text from passing
    // as the copied link.
    QApplication::clipboard()->clear();
    QTest::mouseClick(find<KavrelButton>("orgCopyLink"), Qt::LeftButton);
    const auto link = service->inviteLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(ModelHarness::eventually(
        [&] { return QApplication::clipboard()->text() == QString::fromStdString(*link); }));

    auto* autoJoin = find<KavrelSwitchToggle>("orgAutoJoinSwitch");
    ASSERT_NE(autoJoin, nullptr);
    const bool before = autoJoin->isChecked();
    QTest::mouseClick(autoJoin, Qt::LeftButton);
    EXPECT_EQ(autoJoin->isChecked(), before) << "only shown";
    EXPECT_FALSE(autoJoin->isEnabled());
    // Drawn as unavailable by the switch itself, not faded by the page.
    EXPECT_EQ(autoJoin->graphicsEffect(), nullptr);
    const QImage shot = autoJoin->grab().toImage();
    // The sampled point and its expected colour both depend on the state: near the left end with
    // the disabled text colour when on, near the right end with the disabled surface colour when
    // off.
    const QPoint track = before ? QPoint(9, 15) : QPoint(42, 15);
    EXPECT_EQ(shot.pixelColor(track).rgb(),
              (before ? KavrelColor::textDisabled : KavrelColor::disabledSurface).color().rgb());

    QTest::mouseClick(find<KavrelButton>("orgOpenPortal"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QString::fromUtf8(AppEnvironment::webSiteURL) + QStringLiteral("/team"));
}

TEST_F(OrganizationPage, ARestoredWindowKeepsTheEditsAndOnlyAReturnToTheTabReloads) {
    open();
    ASSERT_TRUE(settled());
    // The count after the first load is the baseline; the checks below look only at what is added
    // to it.
    const int loads = service->calls("organizationBranding");
    retype(nameField(), QStringLiteral("Eigen naam"));
    retype(brandNameField(), QStringLiteral("Eigen merk"));

    // Minimised and restored: the window shows the page again by itself.
    window->showMinimized();
    QApplication::processEvents();
    window->showNormal();
    // Gives a reload the chance to run to its end, so an unchanged count means that none was
    // started.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_EQ(service->calls("organizationBranding"), loads);
    EXPECT_EQ(nameField()->text(), QStringLiteral("Eigen naam"));
    EXPECT_EQ(brandNameField()->text(), QStringLiteral("Eigen merk"));

    // Leaving the tab and coming back loads it again, edits and all.
    view->hide();
    view->show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(service->calls("organizationBranding"), loads + 1);
    // The typed "Eigen merk" has given way to the service's value, so a return to the tab drops
    // edits that were not saved.
    EXPECT_EQ(brandNameField()->text(), QStringLiteral("Veldkamp"));
}

TEST_F(OrganizationPage, TheSaveButtonKeepsToTheLeadingEdgeWithOrWithoutAResultLine) {
    open();
    ASSERT_TRUE(settled());
    // The horizontal distance between the save button and the brand name field, both measured in
    // the page; 0 means that their left edges line up.
    const auto leading = [&] {
        return saveButton()->mapTo(view, QPoint(0, 0)).x() - brandNameField()->mapTo(view, QPoint(0, 0)).x();
    };
    EXPECT_FALSE(find<QWidget>("orgFeedback")->isVisible());
    EXPECT_EQ(leading(), 0);
    // Saving without any edit is enough to bring up the result line beside which the button must
    // keep its place.
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(find<QWidget>("orgFeedback")->isVisible());
    EXPECT_EQ(leading(), 0);
}

TEST_F(OrganizationPage, AnEmptyColourOrLogoFromTheBackendIsNone) {
    prepare();
    // The colour and the logo are present but empty, which the page must treat just like values
    // that are absent.
    service->setBranding({"Veldkamp B.V.", std::string("Veldkamp"), std::string(""), std::string("Arial"), std::string("")});
    showPage();
    ASSERT_TRUE(settled());
    auto* swatches = find<BrandColorSwatches>("");
    EXPECT_EQ(swatches->selection(), std::nullopt) << "inherit is the ringed choice";
    EXPECT_EQ(view->brandLogoUrl(), std::nullopt);
    EXPECT_FALSE(find<PlainButton>("orgLogoRemove")->isVisible()) << "no logo to remove";
    EXPECT_FALSE(find<LogoTileButton>("orgLogoTile")->showsImage());
}

TEST_F(OrganizationPage, ASaveAndItsRefreshOfTheTeamFinishWhenThePageHasGone) {
    open();
    ASSERT_TRUE(settled());
    retype(nameField(), QStringLiteral("Eigen naam"));
    // Holding the answer keeps the save under way while the page is deleted.
    service->hold("updateOrgBranding");
    QTest::mouseClick(saveButton(), Qt::LeftButton);
    // The request must have reached the service before the page goes; otherwise the test would
    // delete the page before there was a save to finish.
    ASSERT_TRUE(ModelHarness::eventually([&] { return service->calls("updateOrgBranding") == 1; }));
    delete view;
    // The page has been deleted by hand, so the pointer is cleared; the find helpers cannot be
    // used from here on.
    view = nullptr;

    // Renamed behind the page's back: only a refresh of the shared snapshot shows it.
    auto team = std::dynamic_pointer_cast<MockTeamService>(harness->env().teamService());
    ASSERT_NE(team, nullptr);
    auto renamed = *team->workspace();
    renamed.name = "Veldkamp Groep";
    team->setWorkspace(renamed);
    // The answer is let go only after the rename is in place, so the refresh that follows the save
    // has the new name to read.
    service->release("updateOrgBranding");
    const auto center = harness->env().teamCenter();
    EXPECT_TRUE(ModelHarness::eventually([&] {
        const auto snapshot = center->snapshot();
        return snapshot && snapshot->workspace && snapshot->workspace->name == "Veldkamp Groep";
    }));
    // The write still carries the name typed into the page, although the page was gone before the
    // answer came.
    EXPECT_EQ(service->brandingWrites().back().name, "Eigen naam");
}

TEST_F(OrganizationPage, WithoutAnOrganisationItSaysSoInsteadOfShowingCards) {
    open(false, {{"KAVREL_MOCK_TEAM", "none"}});
    // No snapshot was loaded beforehand, so the page learns only from its own load that there is
    // no organisation, and the test waits for that.
    ASSERT_TRUE(ModelHarness::eventually([&] { return view->loaded(); }));
    EXPECT_TRUE(find<InlineMessage>("workspaceUnavailable")->isVisible());
    // The name field still exists without an organisation; it is hidden, not left out.
    EXPECT_FALSE(nameField()->isVisible());
}

}  // namespace
}  // namespace kavrel::test
