#pragma once

#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace kavrel {

/// The app's item in the desktop's tray (StatusNotifierItem): a click opens the popover at the
/// pointer, since the tray tells nothing about where its item is. Without a tray host the main
/// window stays the way in, and the log says so once.
class MenuBarTrayItem final : public QObject {
    Q_OBJECT
public:
    MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent = nullptr);
    ~MenuBarTrayItem() override;

    /// Opens the popover at `position` (screen coordinates), or closes it when it is open.
    void togglePopover(const QPoint& position);
    QWidget* popover() const { return popover_; }
    QSystemTrayIcon* icon() const { return icon_; }

    /// The tray glyph with its red dot.
    static QIcon glyph();

private:
    AppModel& model_;
    MenuBarPopoverView::Actions actions_;
    QSystemTrayIcon* icon_;
    QPointer<QWidget> popover_;
};

}  // namespace kavrel
