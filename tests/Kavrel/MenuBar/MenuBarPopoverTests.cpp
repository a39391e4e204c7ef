#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/ForwardingRecorder.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QAbstractButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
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
    auto* devices = view.findChild<QWidget*>(QStringLiteral("menuBarDevices"));
    ASSERT_NE(devices, nullptr);
    EXPECT_FALSE(devices->isVisibleTo(&view));
    for (const char* name : {"menuBarOpen", "menuBarUpdates", "menuBarSettings", "menuBarQuit"}) {
        EXPECT_NE(view.findChild<MenuBarActionRow*>(QString::fromLatin1(name)), nullptr) << name;
    }
    // Nobody is signed in: the window has no settings to show, and no request is kept for later.
    auto* settings = view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarSettings"));
    EXPECT_FALSE(settings->isEnabled());
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(harness.model().requestedSection(), std::nullopt);
    EXPECT_EQ(calls.open, 0);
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
    auto* start = view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarStart"));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->isVisibleTo(&view));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("menuBarLoginHint"))->isVisibleTo(&view));
    auto* devices = view.findChild<QWidget*>(QStringLiteral("menuBarDevices"));
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(devices->isVisibleTo(&view));
    EXPECT_FALSE(view.findChild<KavrelLabel*>(QStringLiteral("menuBarMicrophone"))->text().isEmpty());
    auto* settings = view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarSettings"));
    ASSERT_TRUE(settings->isEnabled());
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(harness.model().requestedSection(), SidebarSection::settings);
    EXPECT_EQ(calls.open, 1);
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
    const QImage idle = TrayGlyph::image(State::idle, 44, std::nullopt);
    const QImage recording = TrayGlyph::image(State::recording, 44, std::nullopt);
    const QImage paused = TrayGlyph::image(State::paused, 44, std::nullopt);
    for (const QImage* image : {&idle, &recording, &paused}) EXPECT_FALSE(image->isNull());
    EXPECT_NE(idle, recording);
    EXPECT_NE(idle, paused);
    EXPECT_NE(recording, paused);
    // Every size a tray asks for is drawn at that size.
    for (const int pixels : {16, 22, 32, 64}) {
        EXPECT_EQ(TrayGlyph::icon(State::recording, KavrelScheme::dark).pixmap(QSize(pixels, pixels)).size(),
                  QSize(pixels, pixels))
            << pixels;
    }
    // The test bus has no settings portal: no scheme wish, whatever the palette.
    EXPECT_EQ(MenuBarTrayItem(test::ModelHarness().model(), {}).glyphHint(), std::nullopt);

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
    // A right click shows the menu, on every platform, and opens nothing by itself.
    emit onWayland.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(calls.open, 2);
    EXPECT_EQ(onWayland.icon()->contextMenu(), onWayland.menu());
    onWayland.menu()->close();
}

// The popover opens by the pointer and stays inside the screen's usable area on every side:
// clear of a panel at the top (Xfce's 29-pixel one, which it used to cover by 8 pixels), at the
// bottom, at the left and at the right.
TEST(MenuBarTrayTest, ThePopoverOpensClearOfThePanelWhereverItSits) {
    const QSize size(280, 300);
    struct Case {
        const char* panel;
        QRect area;
        QPoint pointer;
        QPoint origin;
    };
    const Case cases[] = {
        {"top, clock at the right", QRect(0, 29, 1920, 1051), QPoint(1890, 14), QPoint(1640, 29)},
        {"top, the pointer low in the panel", QRect(0, 29, 1920, 1051), QPoint(900, 27), QPoint(760, 35)},
        {"bottom", QRect(0, 0, 1920, 1050), QPoint(1000, 1065), QPoint(860, 750)},
        {"left", QRect(48, 0, 1872, 1080), QPoint(24, 1000), QPoint(48, 692)},
        {"right", QRect(0, 0, 1872, 1080), QPoint(1896, 40), QPoint(1592, 48)},
        {"none, a screen smaller than the popover", QRect(0, 0, 200, 200), QPoint(100, 100), QPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        const QPoint origin = MenuBarTrayItem::popoverOrigin(c.pointer, size, c.area);
        EXPECT_EQ(origin, c.origin);
        if (c.area.width() >= size.width() && c.area.height() >= size.height()) {
            EXPECT_TRUE(c.area.contains(QRect(origin, size)));
        }
    }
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
        bool settingsActs;  // false where a recording's flow covers the window
    };
    const Case cases[] = {
        {Phase::idle, "dashboard.start_recording", true, "mac.menubar_pause", false, State::idle, true},
        {Phase::recording, "mac.menubar_stop", true, "mac.menubar_pause", true, State::recording, false},
        {Phase::recordingNoAudioWarning, "mac.menubar_stop", true, "mac.menubar_pause", true, State::recording, false},
        {Phase::pausedUser, "mac.menubar_stop", true, "mac.menubar_resume", true, State::paused, false},
        {Phase::interruptedSystem, "mac.menubar_stop", true, "mac.menubar_resume", true, State::paused, false},
        {Phase::resuming, "mac.menubar_stop", false, "mac.menubar_resume", false, State::paused, false},
        {Phase::resumeFailed, "mac.menubar_stop", true, "mac.menubar_resume", true, State::paused, false},
        {Phase::stopConfirm, "mac.menubar_stop", true, "mac.menubar_pause", true, State::recording, false},
        {Phase::processingMapping, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle, false},
        {Phase::speakerReview, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle, false},
        {Phase::shareReview, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle, false},
        {Phase::success, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle, false},
        {Phase::errorRecoverable, "dashboard.start_recording", false, "mac.menubar_pause", false, State::idle, false},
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
        for (const char* always : {"trayMenuOpen", "trayMenuUpdates", "trayMenuQuit"}) {
            EXPECT_TRUE(rows[always]->isEnabled()) << always;
        }
        EXPECT_EQ(rows["trayMenuSettings"]->isEnabled(), c.settingsActs);
        EXPECT_EQ(tray.glyphState(), c.glyph);
        EXPECT_EQ(tray.icon()->toolTip().contains(text("common.recording_bar_live")), c.glyph == State::recording);
        EXPECT_EQ(tray.icon()->toolTip().contains(text("common.recording_bar_paused")), c.glyph == State::paused);
    }
    // A greyed-out row does nothing even when triggered, and keeps nothing for later: the
    // settings asked for on the result screen do not open once the user goes back to the
    // dashboard.
    rows["trayMenuRecord"]->trigger();
    rows["trayMenuPause"]->trigger();
    rows["trayMenuSettings"]->trigger();
    test::ModelHarness::settle();
    EXPECT_EQ(calls.open, 0);
    EXPECT_EQ(harness.model().requestedSection(), std::nullopt);
    test::AppModelProbe::notifyPhase(harness.model(), Phase::idle, ++sequence);
    EXPECT_EQ(harness.model().requestedSection(), std::nullopt);
    EXPECT_TRUE(rows["trayMenuSettings"]->isEnabled());
    // Nor while the onboarding still holds the window.
    harness.model().setOnboardingStep(OnboardingStep::referral());
    EXPECT_FALSE(rows["trayMenuSettings"]->isEnabled());
}

// A tray host that draws no menu of its own (swaybar) only reports the right click: on X11 the
// item shows its menu at the pointer, the same six rows.
TEST(MenuBarTrayTest, ARightClickReportedByTheHostOpensTheMenuAtThePointer) {
    test::ModelHarness harness;
    Calls calls;
    MenuBarTrayItem tray(harness.model(), actionsFor(calls), nullptr, DesktopSurfaces::TrayClick::popover,
                         {nullptr, QStringLiteral("xcb"), false});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint pointer = screen.topLeft() + QPoint(40, 30);
    QCursor::setPos(pointer);
    ASSERT_FALSE(tray.menu()->isVisible());
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(tray.menu()->isVisible());
    EXPECT_EQ(tray.menu()->geometry().topLeft(), pointer);
    EXPECT_EQ(MenuRows(*tray.menu()).names, trayRows);
    EXPECT_EQ(tray.popover(), nullptr) << "a right click is no click on the icon";
    // Reported again while it is open (the X11 tray opens it itself first): it stays put.
    QCursor::setPos(pointer + QPoint(60, 60));
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(tray.menu()->geometry().topLeft(), pointer);
    tray.menu()->close();
    EXPECT_EQ(calls.open + calls.updates + calls.quit, 0);
}

/// The tray menu's rows shown inside a window, by name, in their order.
QStringList rowsInWindow(const QWidget& menu) {
    QStringList names;
    for (const QAbstractButton* row : menu.findChildren<QAbstractButton*>()) names << row->objectName();
    return names;
}

/// Whether any window of the app's stands as a menu (or the tray's rows) by itself.
bool aMenuStandsAlone() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (qobject_cast<QMenu*>(window) ||
                                    window->objectName() == QLatin1String("trayMenuInWindow"))) {
            return true;
        }
    }
    return false;
}

// On native Wayland a menu of its own comes up where the compositor likes (a titled window in
// the middle of the screen, or tiled over the workspace with the main window closed), and on a
// Wayland session the pointer on the bar is unknown (XWayland put the menu at 700,400 for a click
// at the bar): a right click brings the main window forward and opens the menu on it, as its
// transient. On native Wayland Qt makes that transient a popup only once the app has had input:
// before, the rows show inside the main window, a part of it. Without a main window the menu
// never shows as a window by itself.
TEST(MenuBarTrayTest, OnWaylandTheMenuOpensOnTheMainWindow) {
    test::ModelHarness harness;
    Calls calls;
    QWidget mainWindow;
    mainWindow.setGeometry(200, 150, 640, 480);
    MenuBarPopoverView::Actions actions = actionsFor(calls);
    actions.openMainWindow = [&] {
        ++calls.open;
        mainWindow.show();
        mainWindow.raise();
    };
    // Native Wayland, told by the platform alone or with the session; XWayland on a Wayland
    // session, whose X server saw the pointer last where it left an X11 window. Inside the
    // window the rows close as a menu does: a row acts, Escape, a press elsewhere in the window.
    enum class Close { row, escape, pressElsewhere };
    struct Case {
        const char* platform;
        bool waylandSession;
        Close close;
    };
    const Case cases[] = {
        {"wayland", false, Close::row},
        {"wayland-egl", true, Close::escape},
        {"wayland", true, Close::pressElsewhere},
        {"xcb", true, Close::row},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        const bool nativeWayland = std::string_view(c.platform) != "xcb";
        mainWindow.hide();  // closed: it comes back with the menu
        MenuBarTrayItem tray(harness.model(), actions, nullptr, DesktopSurfaces::TrayClick::mainWindow,
                             {&mainWindow, QString::fromLatin1(c.platform), c.waylandSession});
        const int opened = calls.open;
        emit tray.icon()->activated(QSystemTrayIcon::Context);
        EXPECT_EQ(calls.open, opened + 1);
        if (nativeWayland) {
            // The app has had no input yet: the rows inside the main window, never a window.
            QTRY_VERIFY(tray.menuInWindow() != nullptr && tray.menuInWindow()->isVisible());
            QWidget* inside = tray.menuInWindow();
            EXPECT_FALSE(inside->isWindow());
            EXPECT_EQ(inside->window(), &mainWindow);
            EXPECT_TRUE(mainWindow.rect().contains(inside->geometry()));
            EXPECT_EQ(rowsInWindow(*inside), trayRows);
            EXPECT_FALSE(tray.menu()->isVisible());
            EXPECT_FALSE(aMenuStandsAlone());
            switch (c.close) {
                case Close::row: {
                    auto* openRow = inside->findChild<QAbstractButton*>(QStringLiteral("trayMenuOpen"));
                    ASSERT_NE(openRow, nullptr);
                    QTest::mouseClick(openRow, Qt::LeftButton);
                    EXPECT_EQ(calls.open, opened + 2);
                    break;
                }
                case Close::escape: QTest::keyClick(inside, Qt::Key_Escape); break;
                case Close::pressElsewhere:
                    QTest::mouseClick(&mainWindow, Qt::LeftButton, {}, inside->geometry().bottomRight() + QPoint(20, 20));
                    break;
            }
            EXPECT_FALSE(inside->isVisible());
            EXPECT_FALSE(aMenuStandsAlone());
            // That was input: from now on Qt makes the menu a popup at the window.
        }
        emit tray.icon()->activated(QSystemTrayIcon::Context);
        QTRY_VERIFY(tray.menu()->isVisible());
        ASSERT_NE(tray.menu()->windowHandle(), nullptr);
        EXPECT_EQ(tray.menu()->windowHandle()->transientParent(), mainWindow.windowHandle());
        EXPECT_TRUE(mainWindow.frameGeometry().contains(tray.menu()->geometry().topLeft()));
        EXPECT_EQ(MenuRows(*tray.menu()).names, trayRows);
        EXPECT_TRUE(tray.menuInWindow() == nullptr || !tray.menuInWindow()->isVisible());
        tray.menu()->close();
    }

    MenuBarTrayItem alone(harness.model(), actionsFor(calls), nullptr, DesktopSurfaces::TrayClick::mainWindow,
                          {nullptr, QStringLiteral("wayland"), false});
    const int opened = calls.open;
    emit alone.icon()->activated(QSystemTrayIcon::Context);
    test::ModelHarness::settle();
    EXPECT_FALSE(alone.menu()->isVisible());
    EXPECT_FALSE(aMenuStandsAlone());
    EXPECT_EQ(calls.open, opened + 1) << "the main window comes forward in its place";

    // On X11 the menu opens at the pointer.
    MenuBarTrayItem onX11(harness.model(), actionsFor(calls), nullptr, DesktopSurfaces::TrayClick::popover,
                          {&mainWindow, QStringLiteral("xcb"), false});
    const QPoint pointer = QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(50, 40);
    QCursor::setPos(pointer);
    emit onX11.icon()->activated(QSystemTrayIcon::Context);
    QTRY_VERIFY(onX11.menu()->isVisible());
    EXPECT_EQ(onX11.menu()->geometry().topLeft(), pointer);
    onX11.menu()->close();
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
    // Nor settings to show: asked for now, they would open by surprise after the sign-in.
    EXPECT_FALSE(rows["trayMenuSettings"]->isEnabled());
    rows["trayMenuSettings"]->trigger();
    EXPECT_EQ(harness.model().requestedSection(), std::nullopt);
    EXPECT_EQ(calls.open, 1);
    rows["trayMenuQuit"]->trigger();
    EXPECT_EQ(calls.quit, 1);

    ASSERT_TRUE(harness.signInDemo());
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return harness.model().phase() == RecordingPhase::idle; }));
    EXPECT_TRUE(rows["trayMenuSettings"]->isEnabled());
    rows["trayMenuSettings"]->trigger();
    EXPECT_EQ(harness.model().requestedSection(), SidebarSection::settings);
    EXPECT_EQ(calls.open, 2);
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
