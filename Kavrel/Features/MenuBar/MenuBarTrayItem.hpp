#pragma once

#include "Kavrel/Features/MenuBar/FirstInputWatch.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/TrayMenuInWindow.hpp"
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"
#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Native/DesktopSurfaces.hpp"
#include "Kavrel/Native/StatusNotifierItem.hpp"

#include <QGuiApplication>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>

namespace kavrel {

class DesktopColorScheme;

/// Where the tray's menu opens when the tray host leaves showing it to the item.
struct TrayMenuPlacement {
    /// The main window, which the menu opens on where it cannot stand by itself.
    QWidget* mainWindow = nullptr;
    /// The Qt platform the app runs on.
    QString platformName = QGuiApplication::platformName();
    /// Whether the desktop is a Wayland session: there the X server of an XWayland app knows
    /// the pointer only over X11 windows, not where it is on the bar.
    bool waylandSession = DesktopSession::ofProcess().wayland;
    /// The session's environment, where the screens' usable area is read (as the panels read it:
    /// the window manager's work area, or the workspace sway's or i3's socket tells).
    DesktopSession::Lookup environment = DesktopSession::processEnvironment();
};

/// The app's item in the desktop's tray. Its icon shows whether a recording runs or is paused.
///
/// Where a tray host speaks StatusNotifierItem (a watcher is on the session bus) the item is the
/// app's own `StatusNotifierItem`, which hears where the user clicked; elsewhere Qt's tray icon
/// (the X11 system tray) stands in, and a watcher that shows up later takes over from it. A
/// watcher that refuses the item (answers an error, or nothing in time) gets Qt's tray icon in
/// its place too, and the log says so.
///
/// A click opens the popover: at the point the host passes where that point can be on the bar
/// (outside the screen's usable area, or by the pointer where the app knows it), else at the
/// pointer, as where the host passes none; inside the usable area the panels keep to. On native
/// Wayland, where a window cannot be put there, it brings the main window forward instead. A right click opens the app's menu, which the item exports for hosts that draw menus
/// to show at the icon: the popover's actions (open the window, start or stop the recording,
/// pause or resume it, check for updates, the settings, quit), always in the same rows, those
/// that do not apply now greyed out. A host that leaves the menu to the item gets it at the
/// point it passes on X11 and XWayland; without a point, at the pointer on X11, and on a Wayland
/// session (where the app cannot learn where the pointer is, and on native Wayland no window of
/// its own can stand there) on the main window, brought forward: on native Wayland, before the
/// app has had any input, as a part of that window (Qt would make it a window of its own). Without
/// a tray host the main window stays the way in, and the log says so once.
class MenuBarTrayItem final : public QObject {
    Q_OBJECT
public:
    MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent = nullptr,
                    DesktopSurfaces::TrayClick click = DesktopSurfaces::ofThisProcess().trayClick,
                    TrayMenuPlacement placement = {},
                    QString trayWatcher = StatusNotifierItem::standardWatcher(),
                    std::chrono::milliseconds registrationTimeout = StatusNotifierItem::defaultRegistrationTimeout);
    ~MenuBarTrayItem() override;

    /// Opens the popover at `position` (screen coordinates), or closes it when it is open.
    void togglePopover(const QPoint& position);
    /// Where a popover of `size` opens for a click at `pointer`, inside the screen's usable `area`.
    static QPoint popoverOrigin(const QPoint& pointer, const QSize& size, const QRect& area);
    /// How far from the pointer a host's point may be and still be the click's: a host may pass
    /// its icon's corner rather than the click.
    static constexpr int hostPointReach = 64;
    QWidget* popover() const { return popover_; }
    /// The menu inside the main window, while it shows there.
    QWidget* menuInWindow() const { return menuInWindow_; }
    /// Qt's tray icon, only while no StatusNotifierItem host has taken the item.
    QSystemTrayIcon* icon() const { return icon_; }
    StatusNotifierItem* statusNotifierItem() const { return statusItem_; }
    QMenu* menu() const { return menu_.get(); }
    /// What the tray icon shows now, and the desktop's scheme it was drawn for, when the desktop
    /// tells one.
    TrayGlyph::State glyphState() const { return glyphState_; }
    std::optional<KavrelScheme> glyphHint() const { return glyphHint_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// A click on the icon at `position` (null where the host told none): the popover, or the
    /// main window where no popover can be placed.
    void clicked(QPoint position = {});
    /// A right click the host left to the item at `position`: the menu there where the app
    /// can put a window there, else as `showMenu` places it.
    void showMenuAt(QPoint position);
    /// Whether `position`, a point the host passed, is where the click was, and a window of the
    /// app's can be put there.
    bool takesHostPoint(QPoint position) const;
    /// The usable part of `screen`, clear of the desktop's bars.
    QRect usableArea(QScreen& screen) const;
    /// Qt's tray icon, for a desktop without a StatusNotifierItem host.
    void showFallbackIcon();
    /// The icon and the tooltip on the tray, as they are now.
    void showGlyph();
    /// A right click the tray host left to the item: the menu opens at the pointer, or on the
    /// main window where no window can stand by itself.
    void showMenu();
    /// The menu on the main window, once that is on screen; never a window of its own.
    void openMenuOnMainWindow();
    /// The icon and the menu's texts and enabled rows, from the model and the catalogue.
    void followModel();
    /// The desktop's colour-scheme wish, when it has one: a hint only, since many bars are dark
    /// whatever the scheme.
    std::optional<KavrelScheme> schemeHint() const;

    AppModel& model_;
    MenuBarPopoverView::Actions actions_;
    DesktopSurfaces::TrayClick click_;
    QPointer<QWidget> mainWindow_;
    bool menuOnMainWindow_;
    bool nativeWayland_;
    bool waylandSession_;
    DesktopSession::Lookup environment_;
    /// On native Wayland: whether the app has had input, which Qt needs to make the menu a popup.
    FirstInputWatch* firstInput_ = nullptr;
    QPointer<TrayMenuInWindow> menuInWindow_;
    /// The main window's own, which the menu waits to be exposed.
    QPointer<QWindow> menuAwaits_;
    QSystemTrayIcon* icon_ = nullptr;
    StatusNotifierItem* statusItem_ = nullptr;
    QString toolTip_;
    QPointer<QWidget> popover_;
    std::unique_ptr<QMenu> menu_;
    QAction* openAction_ = nullptr;
    QAction* recordAction_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QAction* updatesAction_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    DesktopColorScheme* desktopScheme_;
    TrayGlyph::State glyphState_ = TrayGlyph::State::idle;
    std::optional<KavrelScheme> glyphHint_;
};

}  // namespace kavrel
