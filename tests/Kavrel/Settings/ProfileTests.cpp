/*
 * Works the profile page through its widgets and checks what reaches the model, the profile
 * service and the address dialog. The tests set a profile in the model, put a page in the
 * fixture's window, type through retype and click save. To look at a page in the middle of a save,
 * a test closes the service's gate before the click and opens it afterwards; the QTRY macros then
 * run the event loop until the answer has come through. Pages built with nullptr have no service
 * and save to the model alone.
 */
#include "tests/Kavrel/Settings/SettingsFakes.hpp"
#include "tests/Kavrel/Settings/SettingsFixture.hpp"

#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/Features/Settings/ChangeEmailModal.hpp"
#include "Kavrel/Features/Settings/ProfileSettingsView.hpp"

namespace kavrel::test {
namespace {

// The id and address are fixed, so two profiles made here differ only in name and providers and
// belong to one user. Without providers the address dialog is expected to ask for a password.
UserProfile profileNamed(const std::string& name, std::vector<std::string> providers = {}) {
    UserProfile profile;
    profile.userId = "user-1";
    profile.email = "anna@example.com";
    profile.fullName = name;
    profile.identityProviders = std::move(providers);
    return profile;
}

// Tabs cannot be typed into a field (they move the focus): the text is put in.
void retype(KavrelTextField* field, const QString& text) { field->lineEdit()->setText(text); }

/// A signed-in user named Anna, and a profile service that answers once its gate opens.
std::shared_ptr<ScriptedProfileService> signedInAnnaWithAClosedService(ModelHarness& harness) {
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(harness.signInDemo());
    // Model and service start with equal profiles, so a different name later on can only come from
    // a save.
    harness.model().setProfile(profileNamed("Anna"));
    auto service = std::make_shared<ScriptedProfileService>(profileNamed("Anna"));
    // A gate starts open. It has to be closed before the page gets the service, or an update could
    // be answered before the test has looked at the saving state.
    service->gate.close();
    return service;
}

TEST_F(SettingsScreens, TheSaveButtonWaitsForAChangedNameOfTwoCharacters) {
    model().setProfile(profileNamed("Anna"));
    auto* page = show(new ProfileSettingsView(model(), *router, nullptr));
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Anna"));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    struct Case {
        QString typed;
        bool enabled;
    };
    // Surrounding blanks do not count: "Anna " and the tabbed "Anna" equal the stored name, and
    // three spaces leave nothing. "Ann" and "Zoë" are changed names of three characters. "é" takes
    // two bytes in UTF-8 but is one character, so a length check on bytes would wrongly let it
    // through.
    for (const Case& c : {Case{QStringLiteral("Anna "), false}, Case{QStringLiteral("Ann"), true},
                          Case{QStringLiteral("A"), false}, Case{QStringLiteral("   "), false},
                          Case{QStringLiteral("\tAnna\t"), false}, Case{QStringLiteral("Zoë"), true},
                          Case{QStringLiteral("é"), false}}) {
        retype(page->nameField(), c.typed);
        EXPECT_EQ(page->saveButton()->isEnabled(), c.enabled) << c.typed.toStdString();
    }
}

TEST_F(SettingsScreens, WithoutAProfileServiceTheNameChangesInTheModelOnly) {
    model().setProfile(profileNamed("Anna"));
    auto* page = show(new ProfileSettingsView(model(), *router, nullptr));
    retype(page->nameField(), QStringLiteral("Anna de Vries"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // Checked straight after the click, without running the event loop: with no service the name
    // has to be stored within the click itself.
    EXPECT_EQ(model().profile()->fullName, std::optional<std::string>("Anna de Vries"));
    EXPECT_TRUE(page->showsSaved());
    EXPECT_FALSE(page->saveButton()->isEnabled());
    // The saved note goes away by itself; the test only waits, for up to 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!page->showsSaved(), 5000);

    // Without a loaded profile nothing is stored anywhere, and the page does not claim it was.
    model().setProfile(std::nullopt);
    // The first page is still in the window's layout, so the checks below use the returned pointer
    // and not a lookup by name.
    auto* empty = show(new ProfileSettingsView(model(), *router, nullptr));
    EXPECT_TRUE(empty->shownEmail().isEmpty());
    retype(empty->nameField(), QStringLiteral("Bo"));
    QTest::mouseClick(empty->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(model().profile().has_value());
    EXPECT_FALSE(empty->showsSaved());
    EXPECT_FALSE(empty->saveError()->isHidden());
    EXPECT_TRUE(empty->saveButton()->isEnabled()) << "the typed name stays, to be saved once there is a profile";
}

TEST_F(SettingsScreens, SavedShowsOnlyAfterTheProfileServiceStoredTheName) {
    auto service = signedInAnnaWithAClosedService(*harness);
    auto* page = show(new ProfileSettingsView(model(), *router, service));
    retype(page->nameField(), QStringLiteral("Anna Bakker"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // From here until the gate opens no answer can arrive, so these checks see the page while it
    // is saving. A check moved below the opening would race with the answer.
    EXPECT_TRUE(page->isSaving());
    EXPECT_EQ(page->saveButton()->text(), KavrelCopy::shared().text("account.saving"));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_FALSE(page->showsSaved());
    // The model keeps the old name until the service has answered; the page does not rename ahead
    // of it.
    EXPECT_EQ(model().profile()->fullName, std::optional<std::string>("Anna"));
    service->gate.open();
    QTRY_VERIFY(!page->isSaving());
    EXPECT_TRUE(page->showsSaved());
    EXPECT_EQ(model().profile()->fullName, std::optional<std::string>("Anna Bakker"));
    // Disabled for another reason than during the save: the typed name now equals the stored one.
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_TRUE(page->saveError()->isHidden());
}

TEST_F(SettingsScreens, AFailedSaveKeepsTheOldNameAndSaysSo) {
    ASSERT_TRUE(harness->signInDemo());
    model().setProfile(profileNamed("Anna"));
    // This gate stays open, so the refusal comes back without the test having to release it.
    auto service = std::make_shared<ScriptedProfileService>(profileNamed("Anna"));
    service->refuse = true;
    auto* page = show(new ProfileSettingsView(model(), *router, service));
    retype(page->nameField(), QStringLiteral("Anna Bakker"));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->isSaving());
    // The fake counts a call before it refuses, so 1 shows that the request was made and turned
    // down, not that it was never sent.
    EXPECT_EQ(service->updates, 1);
    EXPECT_FALSE(page->showsSaved());
    EXPECT_FALSE(page->saveError()->isHidden());
    EXPECT_EQ(model().profile()->fullName, std::optional<std::string>("Anna"));
    EXPECT_TRUE(page->saveButton()->isEnabled()) << "the typed name can be saved again";
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("profile-save-failed"));

    // The field is not typed in again: the second click sends the name that was left there after
    // the failure.
    service->refuse = false;
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(page->showsSaved());
    EXPECT_TRUE(page->saveError()->isHidden());
}

TEST_F(SettingsScreens, ANameSavedAsThePageGoesStillRenamesTheAccountOfTheSameUser) {
    struct Case {
        const char* name;
        bool signOutMeanwhile;
    };
    for (const Case& c : {Case{"the page is left", false}, Case{"the user signs out meanwhile", true}}) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so its count starts at 0, and the helper puts the name back
        // to "Anna" after the rename of the first case.
        auto service = signedInAnnaWithAClosedService(*harness);
        auto* page = show(new ProfileSettingsView(model(), *router, service));
        retype(page->nameField(), QStringLiteral("Anna Bakker"));
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        // Deleted at once, while the update still waits at the gate, so the answer has to be
        // handled without the page.
        delete page;  // another section is chosen before the server answers
        if (c.signOutMeanwhile) {
            model().signOut();
            QTRY_VERIFY(!model().isSignedIn());
        }
        service->gate.open();
        // The count goes up inside the call, before its answer is returned. That is why the
        // model's name needs a wait of its own below.
        QTRY_COMPARE(service->updates.load(), 1);
        if (c.signOutMeanwhile) {
            // A check that something did not happen needs the work finished first; otherwise it
            // could pass just because the answer was still on its way.
            ASSERT_TRUE(harness->finishWork());
            EXPECT_FALSE(model().profile() && model().profile()->fullName == std::optional<std::string>("Anna Bakker"));
        } else {
            // The greeting, the footer and the next recording's host name read it from the model.
            QTRY_COMPARE(model().profile()->fullName, std::optional<std::string>("Anna Bakker"));
        }
    }
}

TEST_F(SettingsScreens, TheChangeDialogKnowsTheAccountsSignInMethod) {
    struct Case {
        std::optional<UserProfile> profile;
        bool oauthNote;
        bool passwordField;
        QString current;
    };
    // A provider such as "google" brings the note and takes the password field away. An empty
    // provider list asks for the password, and so does a missing profile, which also shows no
    // address.
    for (const Case& c : {Case{profileNamed("Anna", {"google"}), true, false, QStringLiteral("anna@example.com")},
                          Case{profileNamed("Anna"), false, true, QStringLiteral("anna@example.com")},
                          Case{std::nullopt, false, true, QString()}}) {
        model().setProfile(c.profile);
        auto* page = show(new ProfileSettingsView(model(), *router, nullptr));
        EXPECT_EQ(page->shownEmail(), c.current);
        page->presentEmailModal();
        QTRY_VERIFY(find<ChangeEmailModal>("changeEmailModal") != nullptr);
        auto* modal = find<ChangeEmailModal>("changeEmailModal");
        EXPECT_EQ(modal->findChild<QWidget*>(QStringLiteral("oauthLoginNote")) != nullptr, c.oauthNote);
        EXPECT_EQ(modal->needsPassword(), c.passwordField);
        if (c.oauthNote) renderScreens(*window, QStringLiteral("settings"), QStringLiteral("email-change-google"));
        router->dismiss();
        // The dialog must be gone before the next case, because the lookup by name could otherwise
        // find the old one.
        QTRY_VERIFY(find<ChangeEmailModal>("changeEmailModal") == nullptr);
        page->deleteLater();
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace kavrel::test

namespace kavrel::test {
namespace {

TEST_F(SettingsScreens, LongNamesAndAddressesFitInBothLanguages) {
    ASSERT_TRUE(harness->signInDemo());
    const std::string longAddress = "maria-josephina.van-der-berghe-hoogeveen@verslaglegging-en-notulen.example";
    // The change is requested before any screen exists, so the pending banner has something to
    // show in both languages.
    ASSERT_TRUE(harness->env().emailChangeService()->sendEmailChange(longAddress, std::string("pw")).has_value());
    UserProfile profile = profileNamed("Maria Josephina van der Berghe-Hoogeveen tot Nijenrode");
    profile.email = "maria-josephina.van-der-berghe@verslaglegging-en-notulen.example";
    model().setProfile(profile);
    for (const char* language : {"nl", "en"}) {
        // Set before the screen is built, so that its texts are made in this language.
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        auto* view = showSettings();
        view->select(SettingsSection::profile);
        QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("emailChangePendingBanner")) != nullptr);
        renderScreens(*window, QStringLiteral("settings"), QStringLiteral("profile-long-") + QString::fromLatin1(language));
        view->select(SettingsSection::notifications);
        renderScreens(*window, QStringLiteral("settings"),
                      QStringLiteral("notifications-") + QString::fromLatin1(language));
        // The screen is taken out and deleted in each round. If the Dutch one stayed, the wait for
        // the banner in the English round could be met by the old banner.
        window->layout()->removeWidget(view);
        delete view;
    }
}

}  // namespace
}  // namespace kavrel::test
