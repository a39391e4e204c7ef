#include "Kavrel/Native/FloatingClickablePanel.hpp"

#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Native/DesktopWindowSource.hpp"
#include "Kavrel/Native/ScreenWorkArea.hpp"
#include "Kavrel/Native/X11PanelStates.hpp"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

namespace {

constexpr int rightMargin = 16;
constexpr int topMargin = 12;

/// A rectangle of the window system's pixels in the points of `screen` (whose origin Qt keeps
/// in pixels and scales from).
QRect desktopRectInPoints(const DesktopRect& rect, const QScreen& screen) {
    const double ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    const QPointF origin = screen.geometry().topLeft();
    const QPointF topLeft = origin + (QPointF(rect.x, rect.y) - origin) / ratio;
    return QRectF(topLeft, QSizeF(rect.width, rect.height) / ratio).toAlignedRect();
}

Qt::WindowFlags panelWindowFlags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::NoDropShadowWindowHint;
    if (DesktopSession::ofProcess().panelsBypassWindowManagerOn(QGuiApplication::platformName().toStdString())) {
        flags |= Qt::X11BypassWindowManagerHint;
    }
    return flags;
}

}  // namespace

FloatingClickablePanel::FloatingClickablePanel(QWidget* content) : QWidget(nullptr, panelWindowFlags()), content_(content) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_);
    content_->setMouseTracking(true);
    resize(fittingSize());
}

QSize FloatingClickablePanel::fittingSize() const { return content_->sizeHint().expandedTo(QSize(1, 1)); }

void FloatingClickablePanel::orderFront() {
    // The native window exists before mapping so the states are in place when the manager sees it.
    X11PanelStates::applyBeforeMap(winId());
    updateShape();
    show();
    raise();
    X11PanelStates::requestAfterMap(winId());
}

void FloatingClickablePanel::orderOut() { hide(); }

void FloatingClickablePanel::setOutlineRadius(double radius) {
    outlineRadius_ = radius;
    updateShape();
}

void FloatingClickablePanel::placeTopRight(DesktopWindowSource* windows) {
    QScreen* screen = mainScreen();
    const QRect workArea = screen != nullptr ? ScreenWorkArea::of(*screen) : QRect();
    if (workArea.isEmpty()) return;
    std::optional<QRect> titleBar;
    if (windows) {
        if (const auto bar = windows->activeWindowTitleBar()) titleBar = desktopRectInPoints(*bar, *screen);
    }
    move(topRightPlacement(workArea, size(), titleBar));
}

QPoint FloatingClickablePanel::topRightPlacement(const QRect& workArea, QSize size, const std::optional<QRect>& titleBar) {
    QPoint origin = topRightOrigin(workArea, size, rightMargin, topMargin);
    // The title bar of a window in front holds its buttons (at the right on most desktops):
    // the panel goes below it rather than over them.
    if (titleBar && QRect(origin, size).intersects(*titleBar)) {
        origin.setY(titleBar->y() + titleBar->height() + topMargin);
    }
    const int lowest = workArea.y() + workArea.height() - size.height();
    origin.setY(std::clamp(origin.y(), workArea.y(), std::max(workArea.y(), lowest)));
    origin.setX(std::max(origin.x(), workArea.x()));
    return origin;
}

QWidget* FloatingClickablePanel::mainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("kavrey-main") && window->isVisible() && !window->isMinimized()) {
            return window;
        }
    }
    return nullptr;
}

QScreen* FloatingClickablePanel::mainScreen() {
    // The screen the user works on: where the main window is, or else where the pointer is.
    if (QWidget* window = mainWindow(); window && window->screen() != nullptr) return window->screen();
    if (QScreen* pointer = QGuiApplication::screenAt(QCursor::pos())) return pointer;
    return QGuiApplication::primaryScreen();
}

QRect FloatingClickablePanel::mainScreenVisibleFrame() {
    QScreen* screen = mainScreen();
    return screen != nullptr ? ScreenWorkArea::of(*screen) : QRect();
}

QPoint FloatingClickablePanel::topRightOrigin(const QRect& frame, const QSize& size, int right, int top) {
    return {frame.x() + frame.width() - size.width() - right, frame.y() + top};
}

QPoint FloatingClickablePanel::topCentreOrigin(const QRect& frame, const QSize& size, int top) {
    return {frame.x() + frame.width() / 2 - size.width() / 2, frame.y() + top};
}

void FloatingClickablePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
}

void FloatingClickablePanel::updateShape() {
    // Without a compositor a translucent window shows black corners: cut the window to the
    // content's outline instead.
    if (!X11PanelStates::isX11() || X11PanelStates::compositorRuns() || outlineRadius_ <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    const double radius = std::min(outlineRadius_, std::min(width(), height()) / 2.0);
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace kavrel
