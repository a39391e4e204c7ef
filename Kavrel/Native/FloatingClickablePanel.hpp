#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QScreen;

namespace kavrel {

class DesktopWindowSource;

/// A small always-on-top panel outside the main window (live indicator, meeting prompt, sign-in
/// waiting panel, the demonstration popover): frameless, above other windows, on every
/// workspace, left out of the task bar, never taking the focus from the application in front,
/// yet taking the first click and hover.
///
/// Made around its content in one step (the content's size hint is the panel's size); the owner
/// then places it and calls `orderFront()`. Where a compositor draws transparency the panel is
/// translucent and the content paints its own shape; without one the panel is shaped to the
/// content's rounded outline (`setOutline`).
class FloatingClickablePanel final : public QWidget {
    Q_OBJECT
public:
    explicit FloatingClickablePanel(QWidget* content);

    QWidget* content() const { return content_; }
    /// The content's size hint.
    QSize fittingSize() const;
    /// Shows the panel without activating it and asks the window manager for the floating states.
    void orderFront();
    /// Takes it off the screen (the owner drops it afterwards).
    void orderOut();

    /// The rounded outline the content paints (corner radius in points); used to shape the
    /// window when nothing draws transparency.
    void setOutlineRadius(double radius);

    /// Puts the panel at the top right of the screen the panels appear on: its top-right corner
    /// 16 points from the right and 12 below the top of the usable area, below the title bar of
    /// the active window when it would cover part of it (where `windows` tells; its buttons sit
    /// there on most desktops). Without a screen it stays where it is.
    void placeTopRight(DesktopWindowSource* windows);
    /// Where a panel of `size` goes by `placeTopRight` in `workArea` (the screen's usable area),
    /// `titleBar` being the active window's in the same coordinates; never outside the work area.
    static QPoint topRightPlacement(const QRect& workArea, QSize size, const std::optional<QRect>& titleBar);

    /// The app's main window while it is shown; none otherwise.
    static QWidget* mainWindow();
    /// The screen the panels appear on: the main window's while it is shown, else the one under
    /// the pointer, else the primary one; none without a screen.
    static QScreen* mainScreen();
    /// The usable area of `mainScreen()` (without panels and docks, `ScreenWorkArea`); empty
    /// without a screen.
    static QRect mainScreenVisibleFrame();
    /// Origin of a panel of `size` whose top-right corner sits `right` points left of and `top`
    /// points below the top-right corner of `frame`.
    static QPoint topRightOrigin(const QRect& frame, const QSize& size, int right, int top);
    /// Origin of a panel of `size` centred horizontally, `top` points below the top of `frame`.
    static QPoint topCentreOrigin(const QRect& frame, const QSize& size, int top);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();

    QWidget* content_;
    double outlineRadius_ = 0;
};

}  // namespace kavrel
