/*
 * Shows the notification, report and coming-soon pages one at a time, clicks their switches and
 * checks what was stored. The tests write to and read from the harness's defaults directly, under
 * the same keys the pages use, so they prepare a state before building a page and inspect it after
 * a click. A page added to the window leaves the previous one in place, which is why earlier pages
 * are hidden before a later one is examined.
 */
#include "tests/Kavrel/Settings/SettingsFixture.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/ComingSoonView.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/Features/Settings/NotificationsSettingsView.hpp"
#include "Kavrel/Features/Settings/ReportOptionsSettingsView.hpp"
#include "Kavrel/Features/Settings/SettingsComingSoonPages.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "Kavrel/Native/MutedApps.hpp"

namespace kavrel::test {
namespace {

// With nothing stored, detection, start notices and the transcript are on and the Word attachment
// is off. One click on each report switch must therefore store the opposite: true for Word and
// false for the transcript.
TEST_F(SettingsScreens, AFreshInstallationShowsTheNotificationAndReportDefaults) {
    auto& defaults = harness->defaults();
    auto* notifications = show(new NotificationsSettingsView(defaults));
    EXPECT_TRUE(notifications->detectedRow()->isOn());
    EXPECT_TRUE(notifications->startedRow()->isOn());
    // The reminder is announced, not there: fixed off.
    EXPECT_FALSE(notifications->reminderRow()->isOn());
    EXPECT_FALSE(notifications->reminderRow()->toggle()->isEnabled());
    EXPECT_TRUE(notifications->reminderRow()->hasBadge());
    // A click on the disabled switch must not get through.
    QTest::mouseClick(notifications->reminderRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(notifications->reminderRow()->isOn());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("notifications"));

    auto* report = show(new ReportOptionsSettingsView(model()));
    notifications->hide();
    EXPECT_FALSE(report->wordRow()->isOn());
    EXPECT_TRUE(report->transcriptRow()->isOn());
    QTest::mouseClick(report->wordRow()->toggle(), Qt::LeftButton);
    QTest::mouseClick(report->transcriptRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolForKey("kavrel_default_attach_word"), true);
    EXPECT_EQ(defaults.boolForKey("kavrel_default_include_transcription"), false);
}

// Switching detection off leaves the muted apps alone; switching it back on clears them. The row
// starts on, so the first click turns it off and the second turns it on.
TEST_F(SettingsScreens, TurningMeetingDetectionBackOnUnmutesEveryApp) {
    auto& defaults = harness->defaults();
    MutedApps::write(defaults, {"Zoom", "Teams"});
    auto* page = show(new NotificationsSettingsView(defaults));
    EXPECT_EQ(MutedApps::read(defaults).size(), 2u) << "showing the page changes nothing";

    QTest::mouseClick(page->detectedRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolForKey("kavrel_notify_detected"), false);
    EXPECT_EQ(MutedApps::read(defaults).size(), 2u);
    QTest::mouseClick(page->detectedRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolForKey("kavrel_notify_detected"), true);
    // The key must be gone in both forms it could be read in, as a string and as data, so no empty
    // list is left behind.
    EXPECT_FALSE(defaults.stringForKey(MutedApps::key).has_value());
    EXPECT_FALSE(defaults.dataForKey(MutedApps::key).has_value());

    QTest::mouseClick(page->startedRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolForKey("kavrel_notify_started"), false);
}

// The page is told by its second argument that it runs on Wayland, so both variants can be tested
// on whatever platform the tests run on.
TEST_F(SettingsScreens, OnAWaylandDesktopTheDetectionRowSaysWhatDetectionCannotSee) {
    const QString note = KavrelCopy::shared().text("mac.notif_detected_wayland");
    // Searches all descendants of the row, since the note may sit in any of them, and accepts it
    // as part of a longer text.
    const auto shows = [&](NotificationsSettingsView* page) {
        // The row's texts carry what they show as their accessible names.
        const auto children = page->detectedRow()->findChildren<QWidget*>();
        return std::any_of(children.begin(), children.end(),
                           [&](QWidget* child) { return child->accessibleName().contains(note); });
    };
    auto* x11 = show(new NotificationsSettingsView(harness->defaults()));
    EXPECT_FALSE(shows(x11));
    x11->hide();
    auto* wayland = show(new NotificationsSettingsView(harness->defaults(), true));
    EXPECT_TRUE(shows(wayland));
    EXPECT_TRUE(wayland->detectedRow()->isOn()) << "detection itself stays on";
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("notifications-wayland"));
}

// The same page is opened twice, signed out and signed in, and the hint may be marked as completed
// by the second visit alone.
TEST_F(SettingsScreens, OpeningTheReportOptionsCompletesTheHintOnlyWhenSignedIn) {
    auto* signedOut = show(new ReportOptionsSettingsView(model()));
    signedOut->hide();
    ASSERT_TRUE(harness->signInDemo());
    const auto key = model().educationKey("report-settings");
    ASSERT_TRUE(key.has_value());
    // Passes when nothing is stored as well as when another value is.
    EXPECT_NE(harness->defaults().stringForKey(*key), std::optional<std::string>("completed"))
        << "nothing was stored while signed out";

    // Even a hint that was dismissed earlier becomes completed when the page is opened. The
    // refresh lets the model take in the value written behind its back.
    harness->defaults().setString(std::string("dismissed"), *key);
    model().refreshDashboardEducation();
    show(new ReportOptionsSettingsView(model()));
    EXPECT_EQ(harness->defaults().stringForKey(*key), "completed");
    EXPECT_FALSE(model().educationReportSettingsPending());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("report-options"));
}

TEST_F(SettingsScreens, TheComingSoonPagesListTheirPlans) {
    struct Case {
        const char* name;
        // Pointer to the function that builds the page; its argument is the parent widget.
        QWidget* (*make)(QWidget*);
        int bullets;
    };
    // The badge speaks the interface's language, as the rest of the page does.
    for (const auto& [language, badge] : {std::pair{"nl", "Binnenkort"}, std::pair{"en", "Soon"}}) {
        // Set before the page is built, so the page is made in this language.
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        for (const Case& c : {Case{"calendar", &SettingsComingSoonPages::calendar, 3},
                              Case{"connectors", &SettingsComingSoonPages::connectors, 4}}) {
            auto* page = show(c.make(nullptr));
            // The cast is unchecked: it relies on both functions building a ComingSoonView behind
            // the QWidget pointer.
            EXPECT_EQ(static_cast<ComingSoonView*>(page)->bulletCount(), c.bullets) << c.name;
            QStringList names;
            for (auto* child : page->findChildren<QWidget*>()) names << child->accessibleName();
            EXPECT_TRUE(names.contains(QString::fromLatin1(badge))) << c.name << " " << language;
            // The Dutch badge must be there in Dutch and absent in English, which catches a text
            // left untranslated. The std::string makes this a comparison of contents instead of
            // pointers.
            EXPECT_EQ(names.contains(QStringLiteral("Binnenkort")), language == std::string("nl")) << c.name;
            renderScreens(*window, QStringLiteral("settings"),
                          QStringLiteral("soon-%1-%2").arg(QString::fromLatin1(c.name), QString::fromLatin1(language)));
            page->hide();
            // Taken out of the layout so the next page is rendered with the window to itself. This
            // does not delete the page.
            window->layout()->removeWidget(page);
        }
    }
}

}  // namespace
}  // namespace kavrel::test
