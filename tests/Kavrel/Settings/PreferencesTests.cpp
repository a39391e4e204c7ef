/*
 * Checks that the preference, audio and appearance pages start from the stored values and that a
 * choice takes effect at once, in the defaults and in whatever it controls. Clicks go through the
 * real widgets; the results are read from the defaults, the shared copy and appearance objects,
 * and the harness's fake desktop, which records changes to launch at login and can be told to
 * refuse them. One test builds a whole main window, because a change of language replaces its
 * content. Language and appearance are shared objects, so a page has to be built after the
 * language it is meant to show has been set.
 */
#include "tests/Kavrel/Settings/SettingsFixture.hpp"

#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/Features/Shell/MainWindowView.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "Kavrel/Features/Settings/AudioSettingsView.hpp"
#include "Kavrel/Features/Settings/PreferencesView.hpp"
#include "Kavrel/Features/Settings/SettingsRadioRow.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "Kavrel/Features/Settings/ThemeSettingsView.hpp"

#include <QPointer>

namespace kavrel::test {
namespace {

// An empty store means every switch on, and Dutch for both the app and the reports.
TEST_F(SettingsScreens, APreferencesPageWithNothingStoredShowsTheDefaults) {
    auto* page = show(new PreferencesView(model()));
    EXPECT_TRUE(page->liveIndicatorRow()->isOn());
    EXPECT_TRUE(page->launchAtLoginRow()->isOn());
    EXPECT_TRUE(page->tipsRow()->isOn());
    EXPECT_TRUE(find<SettingsRadioRow>("appLanguageNl")->isSelected());
    EXPECT_FALSE(find<SettingsRadioRow>("appLanguageEn")->isSelected());
    EXPECT_TRUE(find<SettingsRadioRow>("reportLanguageNl")->isSelected());
    EXPECT_FALSE(find<SettingsRadioRow>("reportLanguageEn")->isSelected());
    EXPECT_TRUE(page->launchAtLoginError()->isHidden());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("preferences-nl"));
}

// There is no save button: each click is followed directly by a look at the defaults.
TEST_F(SettingsScreens, EachPreferenceIsStoredTheMomentItIsChosen) {
    auto& defaults = harness->defaults();
    auto* page = show(new PreferencesView(model()));

    QTest::mouseClick(page->liveIndicatorRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolForKey("kavrel_live_indicator"), false);
    QTest::mouseClick(page->tipsRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(model().tipsEnabled());

    auto* english = find<SettingsRadioRow>("reportLanguageEn");
    QTest::mouseClick(english, Qt::LeftButton);
    EXPECT_EQ(defaults.stringForKey("kavrel_output_language"), "en");
    EXPECT_TRUE(english->isSelected());
    EXPECT_FALSE(find<SettingsRadioRow>("reportLanguageNl")->isSelected());
    // The selected row has a tint of its own, which it must lose again once the other row is
    // chosen.
    EXPECT_EQ(english->background(), KavrelColor::dangerSubtle);
    QTest::mouseClick(find<SettingsRadioRow>("reportLanguageNl"), Qt::LeftButton);
    EXPECT_EQ(defaults.stringForKey("kavrel_output_language"), "nl");

    // An unselected row is tinted only under the pointer.
    EXPECT_EQ(english->background(), KavrelColor::clear);
    // Set directly, so the test does not depend on where a pointer is.
    english->setHovering(true);
    EXPECT_EQ(english->background(), KavrelColor::pressed);
    english->setHovering(false);

    // A stored language other than the two selects neither row.
    defaults.setString(std::string("de"), "kavrel_output_language");
    // A new page is needed to read the changed value. Its rows are looked up from the page itself,
    // because the first page is still in the window and has rows with the same names.
    auto* again = show(new PreferencesView(model()));
    EXPECT_FALSE(again->findChild<SettingsRadioRow*>(QStringLiteral("reportLanguageNl"))->isSelected());
    EXPECT_FALSE(again->findChild<SettingsRadioRow*>(QStringLiteral("reportLanguageEn"))->isSelected());
}

// Choosing English has to change the shared catalogue's language as well as the selected row. The
// page is then built again for the rendering, since the first one was made in Dutch.
TEST_F(SettingsScreens, TheAppLanguageSwitchesTheCatalogue) {
    show(new PreferencesView(model()));
    QTest::mouseClick(find<SettingsRadioRow>("appLanguageEn"), Qt::LeftButton);
    QTRY_COMPARE(KavrelCopy::shared().language(), QStringLiteral("en"));
    EXPECT_TRUE(find<SettingsRadioRow>("appLanguageEn")->isSelected());
    // Rebuilt in the new language, as the window does.
    window->layout()->itemAt(0)->widget()->deleteLater();
    // Gone before the rendering, which would otherwise squeeze both pages into the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    show(new PreferencesView(model()));
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("preferences-en"));
}

// A change of language throws away the window's content and builds it anew. The user must end up
// on the preferences page again, not on the window's start page.
TEST_F(SettingsScreens, ChangingTheLanguageRebuildsTheWindowOnTheSamePage) {
    ASSERT_TRUE(harness->signInDemo());
    // The window receives a function instead of a finished view, so it can build its content again
    // whenever the language changes.
    MainWindow mainWindow(KavrelCopy::shared(), [this] {
        return new RootView(model(), nullptr, [this](AppModel& model) { return new MainWindowView(model, hooks()); });
    }, false);
    mainWindow.show();
    // Looked up afresh at each use, because the rebuild destroys the old views and a kept pointer
    // would dangle.
    const auto mainView = [&] { return mainWindow.content()->findChild<MainWindowView*>(); };
    // Null when there is no main view yet or when it shows something other than the settings, so
    // the caller can wait on it.
    const auto settingsView = [&] { return mainView() ? qobject_cast<SettingsRootView*>(mainView()->content()) : nullptr; };
    QTRY_VERIFY(mainView() != nullptr);
    mainView()->select(SidebarSection::settings);
    QTRY_VERIFY(settingsView() != nullptr);
    // A QPointer becomes null when its widget is destroyed, which is how the test sees that the
    // old content has really gone.
    QPointer<QWidget> before = mainWindow.content();
    ASSERT_EQ(settingsView()->section(), SettingsSection::preferences);

    QTest::mouseClick(mainWindow.content()->findChild<SettingsRadioRow*>(QStringLiteral("appLanguageEn")), Qt::LeftButton);
    // Wait for the old content to go before searching for the new; until then a lookup could still
    // find the old views.
    QTRY_VERIFY(before.isNull());
    EXPECT_EQ(KavrelCopy::shared().language(), QStringLiteral("en"));
    ASSERT_NE(mainView(), nullptr);
    QTRY_COMPARE(mainView()->selection(), SidebarSection::settings);
    auto* settings = settingsView();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->section(), SettingsSection::preferences);
    EXPECT_TRUE(mainWindow.content()->findChild<SettingsRadioRow*>(QStringLiteral("appLanguageEn"))->isSelected());
    // Once the window is back on its page, no request to open a section may linger in the model.
    EXPECT_FALSE(model().requestedSection().has_value());
    EXPECT_FALSE(model().requestedSettingsSection().has_value());
}

// The Dutch note is compared with the literal text, the English one with the catalogue.
TEST_F(SettingsScreens, TheAudioPageNoteIsTheFixedDutchOrItsEnglish) {
    const QString dutch = QStringLiteral(
        "Apparaatkeuzes worden direct opgeslagen. Valt een apparaat weg, dan kiest Kavrey automatisch een veilige "
        "fallback en meldt dat in de opname-indicator.");
    for (const QString& language : {QStringLiteral("nl"), QStringLiteral("en")}) {
        KavrelCopy::shared().setLanguage(language);
        auto* page = show(new AudioSettingsView(model()));
        const QString note = page->findChild<KavrelLabel*>(QStringLiteral("audioSettingsNote"))->text();
        if (language == QStringLiteral("nl")) {
            EXPECT_EQ(note, dutch);
        } else {
            EXPECT_EQ(note, KavrelCopy::shared().text("settings.audio_devices_note"));
            // Guards against an English catalogue that still gives the Dutch sentence; the
            // comparison above would pass in that case.
            EXPECT_NE(note, dutch);
        }
        // The pickers fill in once the devices are listed, which happens off the UI thread.
        ASSERT_TRUE(ModelHarness::eventually([this] { return !model().microphones().empty() && !model().outputs().empty(); }));
        renderScreens(*window, QStringLiteral("settings"), QStringLiteral("audio-") + language);
        // Deleted at once, which also takes it out of the layout, so the next language is rendered
        // on its own.
        delete page;
    }
}

// The switch starts on, so one click turns it off: false is stored, and false is the last change
// the desktop received.
TEST_F(SettingsScreens, LaunchAtLoginIsStoredThenChangedOnTheDesktop) {
    auto& defaults = harness->defaults();
    auto* page = show(new PreferencesView(model()));
    QTest::mouseClick(page->launchAtLoginRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolForKey("kavrel_open_at_login"), false);
    // Must stop the test when it fails, because back() on an empty list is undefined.
    ASSERT_FALSE(harness->desktop().launchAtLogin.empty());
    EXPECT_FALSE(harness->desktop().launchAtLogin.back());
    EXPECT_FALSE(page->launchAtLoginRow()->isOn());
    EXPECT_TRUE(page->launchAtLoginError()->isHidden());
}

// A refused change must leave no trace except the message: the switch, the stored value and the
// desktop's list of changes all stay as they were.
TEST_F(SettingsScreens, AFailedLaunchAtLoginChangePutsTheSwitchBackAndSaysSo) {
    auto& defaults = harness->defaults();
    // Compared with itself later instead of with a fixed value, so the test holds whether or not
    // something was stored beforehand.
    const auto storedBefore = defaults.boolForKey("kavrel_open_at_login");
    harness->desktop().launchAtLoginFailure =
        LoginItemRefusal{LoginItemRefusal::Reason::failed, "/home/u/.config/autostart", "No space left on device"};
    auto* page = show(new PreferencesView(model()));
    // Counted after the page is built, so anything building it might add is not blamed on the
    // click.
    const std::size_t changes = harness->desktop().launchAtLogin.size();

    QTest::mouseClick(page->launchAtLoginRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(page->launchAtLoginRow()->isOn());
    EXPECT_EQ(defaults.boolForKey("kavrel_open_at_login"), storedBefore);
    EXPECT_FALSE(page->launchAtLoginError()->isHidden());
    EXPECT_EQ(harness->desktop().launchAtLogin.size(), changes);
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("preferences-login-failed"));

    // The next change that works clears the message.
    harness->desktop().launchAtLoginFailure.reset();
    QTest::mouseClick(page->launchAtLoginRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(page->launchAtLoginRow()->isOn());
    EXPECT_TRUE(page->launchAtLoginError()->isHidden());
}

// Where no later try changes anything, the message says why, and never asks for a later try.
TEST_F(SettingsScreens, ARefusedLaunchAtLoginChangeSaysWhyWhereNoLaterTryHelps) {
    using Reason = LoginItemRefusal::Reason;
    auto* page = show(new PreferencesView(model()));
    // The message may be spread over several labels, so their texts are joined with spaces into
    // one string to search.
    const auto messageOf = [page] {
        QStringList texts;
        for (auto* label : page->launchAtLoginError()->findChildren<KavrelLabel*>()) texts << label->text();
        return texts.join(QLatin1Char(' '));
    };
    // Each case gives the refusal, a part of the text it must produce and whether that text may
    // suggest trying again.
    struct Case {
        Reason reason;
        const char* path;
        QString says;
        bool askForLater;
    };
    // Three of the reasons need the user to change something first, so their texts name the path.
    // A plain failure may pass by itself, and only there is a later try suggested.
    const Case cases[] = {
        {Reason::folderNotUsable, "/home/u/dotfiles/autostart", QStringLiteral("/home/u/dotfiles/autostart is geen map van jou"), false},
        {Reason::entryNotOurs, "/home/u/.config/autostart/kavrey.desktop",
         QStringLiteral("Op /home/u/.config/autostart/kavrey.desktop staat iets wat niet van Kavrey is"), false},
        {Reason::notPermitted, "/home/u/.config/autostart", QStringLiteral("Je mag niet schrijven in /home/u/.config/autostart"), false},
        {Reason::failed, "/home/u/.config/autostart", QStringLiteral("Probeer het later opnieuw"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        harness->desktop().launchAtLoginFailure = LoginItemRefusal{c.reason, c.path, std::string(c.path) + ": reason"};
        // A refused click puts the switch back, so each case starts from the same position as the
        // one before and always attempts the same change.
        const bool before = page->launchAtLoginRow()->isOn();
        QTest::mouseClick(page->launchAtLoginRow()->toggle(), Qt::LeftButton);
        EXPECT_EQ(page->launchAtLoginRow()->isOn(), before);
        ASSERT_FALSE(page->launchAtLoginError()->isHidden());
        EXPECT_TRUE(messageOf().contains(c.says)) << messageOf().toStdString();
        // Checked both ways: the word must appear for a plain failure and must be absent for the
        // other reasons.
        EXPECT_EQ(messageOf().contains(QStringLiteral("later")), c.askForLater) << messageOf().toStdString();
        // A new refusal replaces the message of the previous one; without that, the fourth case
        // would show four messages.
        EXPECT_EQ(page->findChildren<InlineMessage*>(QStringLiteral("launchAtLoginError")).size(), 1);
    }
    harness->desktop().launchAtLoginFailure.reset();
    // With the refusal lifted the same click succeeds, and the last message has to disappear.
    QTest::mouseClick(page->launchAtLoginRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(page->launchAtLoginError()->isHidden());
}

// Covers all three segments: 0 is light, 1 is dark and 2 follows the system, which is also the
// selection when nothing is stored.
TEST_F(SettingsScreens, TheAppearanceIsStoredAndAppliedAtOnce) {
    auto& defaults = harness->defaults();
    auto* page = show(new ThemeSettingsView(defaults));
    EXPECT_EQ(page->picker()->selection(), QStringLiteral("system"));
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("theme"));

    // The picker is a single widget that works out the segment from the position, so the click is
    // aimed at the middle of the segment's rectangle.
    auto click = [&](int index) {
        QTest::mouseClick(page->picker(), Qt::LeftButton, {}, page->picker()->segmentRect(index).center().toPoint());
    };
    click(1);
    EXPECT_EQ(defaults.stringForKey("kavrel_theme"), "dark");
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::dark);
    // Coming straight after dark, this is a real change of scheme, whatever the appearance was at
    // the start.
    click(0);
    EXPECT_EQ(defaults.stringForKey("kavrel_theme"), "light");
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::light);
    click(2);
    // Just the stored value is checked here, since the effective scheme now depends on the system.
    EXPECT_EQ(defaults.stringForKey("kavrel_theme"), "system");
}

}  // namespace
}  // namespace kavrel::test
