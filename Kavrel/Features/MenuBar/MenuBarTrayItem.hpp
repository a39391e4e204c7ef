#pragma once

#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"
#include "Kavrel/Native/DesktopSurfaces.hpp"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace kavrel {

class DesktopColorScheme;

/// The app's item in the desktop's tray (StatusNotifierItem). Its icon shows whether a
/// recording runs or is paused. A click opens the popover at the pointer, since the tray tells
/// nothing about where its item is; on native Wayland, where a window cannot be put there, it
/// brings the main window forward instead. A right click opens the app's menu, which the tray
/// item exports for the tray host to show at the icon: the popover's actions (open the window,
/// start or stop the recording, pause or resume it, check for updates, the settings, quit),
/// always in the same rows, those that do not apply now greyed out. Without a tray host the
/// main window stays the way in, and the log says so once.
class MenuBarTrayItem final : public QObject {
    Q_OBJECT
public:
    MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent = nullptr,
                    DesktopSurfaces::TrayClick click = DesktopSurfaces::ofThisProcess().trayClick);
    ~MenuBarTrayItem() override;

    /// Opens the popover at `position` (screen coordinates), or closes it when it is open.
    void togglePopover(const QPoint& position);
    /// Where a popover of `size` opens for a click at `pointer`, inside the screen's usable `area`.
    static QPoint popoverOrigin(const QPoint& pointer, const QSize& size, const QRect& area);
    QWidget* popover() const { return popover_; }
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }
    /// What the tray icon shows now, and on which scheme of tray.
    TrayGlyph::State glyphState() const { return glyphState_; }
    KavrelScheme glyphScheme() const { return glyphScheme_; }

private:
    /// A click on the icon: the popover, or the main window where no popover can be placed.
    void clicked();
    /// The icon and the menu's texts and enabled rows, from the model and the catalogue.
    void followModel();
    /// The scheme the tray is drawn in: the desktop's, which its panels follow.
    KavrelScheme trayScheme() const;

    AppModel& model_;
    MenuBarPopoverView::Actions actions_;
    DesktopSurfaces::TrayClick click_;
    QSystemTrayIcon* icon_;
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
    KavrelScheme glyphScheme_ = KavrelScheme::light;
};

}  // namespace kavrel
