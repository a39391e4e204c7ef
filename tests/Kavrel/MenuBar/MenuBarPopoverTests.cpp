#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/ForwardingRecorder.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace kavrel;

namespace {

struct Calls {
    int open = 0;
    int updates = 0;
    int quit = 0;
};

MenuBarPopoverView::Actions actionsFor(Calls& calls) {
    return {[&calls] { ++calls.open; }, {}, [&calls] { ++calls.updates; }, [&calls] { ++calls.quit; }};
}

TEST(MenuBarPopoverTest, SignedOutShowsTheHintAndTheFourRows) {
    test::ModelHarness harness;
    Calls calls;
    MenuBarPopoverView view(harness.model(), actionsFor(calls));
    view.adjustSize();
    auto* hint = view.findChild<KavrelLabel*>(QStringLiteral("menuBarLoginHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), KavrelCopy::shared().text("mac.menubar_login_hint"));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("menuBarDevices")), nullptr);
    for (const char* name : {"menuBarOpen", "menuBarUpdates", "menuBarSettings", "menuBarQuit"}) {
        EXPECT_NE(view.findChild<MenuBarActionRow*>(QString::fromLatin1(name)), nullptr) << name;
    }
    QTest::mouseClick(view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarSettings")), Qt::LeftButton);
    EXPECT_EQ(harness.model().requestedSection(), SidebarSection::settings);
    EXPECT_EQ(calls.open, 1);
    QTest::mouseClick(view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarQuit")), Qt::LeftButton);
    EXPECT_EQ(calls.quit, 1);
    test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("signed-out"));
}

TEST(MenuBarPopoverTest, SignedInAndIdleOffersTheStartRowAndTheDeviceLines) {
    test::ModelHarness harness;
    ASSERT_TRUE(harness.signInDemo());
    Calls calls;
    MenuBarPopoverView view(harness.model(), actionsFor(calls));
    view.adjustSize();
    EXPECT_NE(view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarStart")), nullptr);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("menuBarDevices")), nullptr);
    test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("signed-in-idle"));
}

/// The mock recorder, with a resume that waits until the test lets it go on: the recording
/// stays in its resuming phase meanwhile.
class GatedResumeRecorder final : public test::ForwardingRecorder {
public:
    using ForwardingRecorder::ForwardingRecorder;

    void letResumeGoOn() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

    std::expected<void, RecorderError> resume() override {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        return inner().resume();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

/// The tray menu's rows by name, in their order, and each one's text and enabled state.
struct MenuRows {
    QStringList names;
    std::map<QString, QAction*> byName;

    explicit MenuRows(QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) continue;
            names << action->objectName();
            byName[action->objectName()] = action;
        }
    }
    QAction* operator[](const char* name) const { return byName.at(QString::fromLatin1(name)); }
};

const QStringList trayRows{QStringLiteral("trayMenuOpen"),     QStringLiteral("trayMenuRecord"),
                           QStringLiteral("trayMenuPause"),    QStringLiteral("trayMenuUpdates"),
                           QStringLiteral("trayMenuSettings"), QStringLiteral("trayMenuQuit")};

QString text(const char* key) { return KavrelCopy::shared().text(key); }

// The icon differs at rest, while recording and while paused; a click opens the popover where
// a window can be put at the tray, and the main window where it cannot (native Wayland).
TEST(MenuBarTrayTest, TheIconShowsTheRecordingAndAClickOpensThePopoverOrTheWindow) {
    using State = TrayGlyph::State;
    const QImage idle = TrayGlyph::image(State::idle, 44);
    const QImage recording = TrayGlyph::image(State::recording, 44);
    const QImage paused = TrayGlyph::image(State::paused, 44);
    for (const QImage* image : {&idle, &recording, &paused}) EXPECT_FALSE(image->isNull());
    EXPECT_NE(idle, recording);
    EXPECT_NE(idle, paused);
    EXPECT_NE(recording, paused);
    // Every size a tray asks for is drawn at that size.
    for (const int pixels : {16, 22, 32, 64}) {
        EXPECT_EQ(TrayGlyph::icon(State::recording).pixmap(QSize(pixels, pixels)).size(), QSize(pixels, pixels)) << pixels;
    }

    test::ModelHarness harness;
    Calls calls;
    MenuBarTrayItem tray(harness.model(), actionsFor(calls), nullptr, DesktopSurfaces::TrayClick::popover);
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_NE(tray.popover(), nullptr);
    EXPECT_TRUE(tray.popover()->isVisible());
    tray.togglePopover(QPoint(400, 10));
    EXPECT_TRUE(tray.popover() == nullptr || !tray.popover()->isVisible());
    EXPECT_EQ(calls.open, 0);

    MenuBarTrayItem onWayland(harness.model(), actionsFor(calls), nullptr, DesktopSurfaces::TrayClick::mainWindow);
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick}) {
        emit onWayland.icon()->activated(reason);
    }
    EXPECT_EQ(calls.open, 2);
    EXPECT_EQ(onWayland.popover(), nullptr);
    // The menu is the tray host's to show, on every platform.
    emit onWayland.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(calls.open, 2);
    EXPECT_EQ(onWayland.icon()->contextMenu(), onWayland.menu());
}

// Each row keeps its place in every phase, greyed out where it does not apply: a click meant
// for the row above never lands on the quit that would otherwise move up into its place.
TEST(MenuBarTrayTest, TheMenuKeepsItsRowsInEveryPhaseAndGreysOutWhatDoesNotApply) {
    test::ModelHarness harness;
    ASSERT_TRUE(harness.signInDemo());
    Calls calls;
    MenuBarTrayItem tray(harness.model(), actionsFor(calls));
    const MenuRows rows(*tray.menu());
    ASSERT_EQ(rows.names, trayRows);

    using Phase = RecordingPhase;
    using State = TrayGlyph::State;
    struct Case {
        Phase phase;
        const char* record;
        bool recordActs;
        const char* pause;
        bool pauseActs;
        State glyph;
    };
    const Case cases[] = {
        {Phase::idle, "dashboard.start_recording", true, "mac.menubar_pause", false, State::idle},
        {Phase::recording, "mac.menubar_stop", true, "mac.menubar_pause", true, State::recording},
        {Phase::recordingNoAudioWarning, "mac.menubar_stop", true, "mac.menubar_pause", true, State::recording},
        {Phase::pausedUser, "mac.menubar_stop", true, "mac.menubar_resume", true, State::paused},
        {Phase::interruptedSystem, "mac.menubar_stop", true, "mac.menubar_resume", true, State::paused},
        {Phase::resuming, "mac.menubar_stop", false, "mac.menubar_resume", false, State::paused},
        {Phase::resumeFailed, "mac.menubar_stop", true, "mac.menubar_resume", true, State::paused},
        {Phase::stopConfirm, "mac.menubar_stop", true, "mac.menubar_pause", true, State::recording},
        {Phase::processingMapping, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle},
        {Phase::shareReview, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle},
        {Phase::success, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle},
        {Phase::errorRecoverable, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle},
    };
    std::uint64_t sequence = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.phase)));
        test::AppModelProbe::notifyPhase(harness.model(), c.phase, ++sequence);
        EXPECT_EQ(MenuRows(*tray.menu()).names, trayRows);
        for (const QString& name : trayRows) EXPECT_TRUE(rows.byName.at(name)->isVisible()) << name.toStdString();
        EXPECT_EQ(rows["trayMenuRecord"]->text(), text(c.record));
        EXPECT_EQ(rows["trayMenuRecord"]->isEnabled(), c.recordActs);
        EXPECT_EQ(rows["trayMenuPause"]->text(), text(c.pause));
        EXPECT_EQ(rows["trayMenuPause"]->isEnabled(), c.pauseActs);
        for (const char* always : {"trayMenuOpen", "trayMenuUpdates", "trayMenuSettings", "trayMenuQuit"}) {
            EXPECT_TRUE(rows[always]->isEnabled()) << always;
        }
        EXPECT_EQ(tray.glyphState(), c.glyph);
        EXPECT_EQ(tray.icon()->toolTip().contains(text("common.recording_bar_live")), c.glyph == State::recording);
        EXPECT_EQ(tray.icon()->toolTip().contains(text("common.recording_bar_paused")), c.glyph == State::paused);
    }
    // A greyed-out row does nothing even when triggered.
    rows["trayMenuRecord"]->trigger();
    rows["trayMenuPause"]->trigger();
    test::ModelHarness::settle();
    EXPECT_EQ(calls.open, 0);
}

TEST(MenuBarTrayTest, TheMenuOpensTheWindowRecordsPausesAndQuits) {
    std::shared_ptr<GatedResumeRecorder> recorder;
    test::ModelHarness harness({}, std::nullopt, {PermissionState::granted, PermissionState::granted}, std::nullopt,
                               [&recorder](std::shared_ptr<NativeRecorder> mock) {
                                   recorder = std::make_shared<GatedResumeRecorder>(std::move(mock));
                                   return recorder;
                               });
    // A resume left waiting would keep the harness from ending, however the test ends.
    struct LetGoAtTheEnd {
        std::shared_ptr<GatedResumeRecorder>& recorder;
        ~LetGoAtTheEnd() {
            if (recorder) recorder->letResumeGoOn();
        }
    } letGo{recorder};
    Calls calls;
    MenuBarTrayItem tray(harness.model(), actionsFor(calls));
    ASSERT_NE(tray.menu(), nullptr);
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu()) << "the menu the tray host shows on a right click";
    const MenuRows rows(*tray.menu());
    ASSERT_EQ(rows.names, trayRows);
    EXPECT_EQ(rows["trayMenuOpen"]->text(), text("mac.menubar_open"));
    EXPECT_EQ(rows["trayMenuUpdates"]->text(), text("mac.menubar_updates"));
    EXPECT_EQ(rows["trayMenuSettings"]->text(), text("dashboard.menu_settings"));
    EXPECT_EQ(rows["trayMenuQuit"]->text(), text("mac.menubar_quit"));

    // Signed out there is no recording to start: the row is there, greyed out.
    EXPECT_TRUE(rows["trayMenuRecord"]->isVisible());
    EXPECT_FALSE(rows["trayMenuRecord"]->isEnabled());
    rows["trayMenuOpen"]->trigger();
    EXPECT_EQ(calls.open, 1);
    rows["trayMenuUpdates"]->trigger();
    EXPECT_EQ(calls.updates, 1);
    rows["trayMenuSettings"]->trigger();
    EXPECT_EQ(harness.model().requestedSection(), SidebarSection::settings);
    EXPECT_EQ(calls.open, 2);
    rows["trayMenuQuit"]->trigger();
    EXPECT_EQ(calls.quit, 1);

    ASSERT_TRUE(harness.signInDemo());
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return harness.model().phase() == RecordingPhase::idle; }));
    EXPECT_TRUE(rows["trayMenuRecord"]->isEnabled());
    EXPECT_EQ(rows["trayMenuRecord"]->text(), text("dashboard.start_recording"));
    rows["trayMenuRecord"]->trigger();
    EXPECT_EQ(calls.open, 3);
    ASSERT_TRUE(harness.driveUntil([&] { return isCapturing(harness.model().phase()); }));
    EXPECT_EQ(tray.glyphState(), TrayGlyph::State::recording);

    // Paused from the menu, and resumed: while the resume runs, neither stop nor resume acts.
    rows["trayMenuPause"]->trigger();
    ASSERT_TRUE(harness.driveUntil([&] { return harness.model().phase() == RecordingPhase::pausedUser; }));
    EXPECT_EQ(rows["trayMenuPause"]->text(), text("mac.menubar_resume"));
    EXPECT_EQ(tray.glyphState(), TrayGlyph::State::paused);
    rows["trayMenuPause"]->trigger();
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return harness.model().phase() == RecordingPhase::resuming; }));
    EXPECT_FALSE(rows["trayMenuRecord"]->isEnabled());
    EXPECT_FALSE(rows["trayMenuPause"]->isEnabled());
    rows["trayMenuRecord"]->trigger();
    recorder->letResumeGoOn();
    ASSERT_TRUE(harness.driveUntil([&] { return isCapturing(harness.model().phase()); }));
    EXPECT_EQ(calls.open, 3) << "the stop triggered while resuming did nothing";
    EXPECT_TRUE(rows["trayMenuRecord"]->isEnabled());
    EXPECT_TRUE(rows["trayMenuPause"]->isEnabled());
    EXPECT_EQ(tray.glyphState(), TrayGlyph::State::recording);

    EXPECT_EQ(rows["trayMenuRecord"]->text(), text("mac.menubar_stop"));
    rows["trayMenuRecord"]->trigger();
    EXPECT_EQ(calls.open, 4);
    ASSERT_TRUE(harness.driveUntil([&] { return harness.model().phase() == RecordingPhase::stopConfirm; }));

    // The menu follows the language.
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(rows["trayMenuOpen"]->text(), text("mac.menubar_open"));
    EXPECT_EQ(rows["trayMenuRecord"]->text(), text("mac.menubar_stop"));
    EXPECT_EQ(rows["trayMenuSettings"]->text(), text("dashboard.menu_settings"));
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

}  // namespace
