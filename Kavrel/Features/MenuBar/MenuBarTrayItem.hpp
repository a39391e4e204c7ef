#pragma once

#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace kavrel {

/// The app's item in the desktop's tray (StatusNotifierItem): a click opens the popover at the
/// pointer, since the tray tells nothing about where its item is; a right click opens the app's
/// menu (open the window, start or stop the recording, quit), which the tray item exports for
/// the tray host to show. Without a tray host the main window stays the way in, and the log
/// says so once.
class MenuBarTrayItem final : public QObject {
    Q_OBJECT
public:
    MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent = nullptr);
    ~MenuBarTrayItem() override;

    /// Opens the popover at `position` (screen coordinates), or closes it when it is open.
    void togglePopover(const QPoint& position);
    QWidget* popover() const { return popover_; }
    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }

    /// The tray glyph with its red dot.
    static QIcon glyph();

private:
    /// The menu's texts and its record item, from the model and the catalogue.
    void updateMenu();

    AppModel& model_;
    MenuBarPopoverView::Actions actions_;
    QSystemTrayIcon* icon_;
    QPointer<QWidget> popover_;
    std::unique_ptr<QMenu> menu_;
    QAction* openAction_ = nullptr;
    QAction* recordAction_ = nullptr;
    QAction* quitAction_ = nullptr;
};

}  // namespace kavrel
