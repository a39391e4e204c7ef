#pragma once

#include <QPointer>
#include <QWidget>

class QScreen;

namespace kavrel {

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

    /// The screen the panels appear on: the main window's while it is shown, else the one under
    /// the pointer, else the primary one; none without a screen.
    static QScreen* mainScreen();
    /// The usable area of `mainScreen()` (without panels and docks); empty without a screen.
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
