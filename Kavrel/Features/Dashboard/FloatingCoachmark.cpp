/*
 * Draws a speech bubble with an optional tail around a given widget, brings it in with a short
 * animation and reports when the user dismisses it. bubbleRect() and tailPath() hold the geometry
 * that painting, shadow and hit test share. setEntrance() moves the painted bubble and its content
 * together. An application-wide event filter, in place only from show to hide, watches for Escape
 * and for clicks outside. Dismissing only calls onDismiss_; hiding or deleting the bubble is up to
 * the owner.
 */
#include "Kavrel/Features/Dashboard/FloatingCoachmark.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTransformEffect.hpp"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kavrel {

namespace {

constexpr double bubbleRadius = 24;
constexpr int padding = 20;

}  // namespace

FloatingCoachmark::FloatingCoachmark(std::optional<TailEdge> tail, std::function<void()> onDismiss, QWidget* content,
                                     QWidget* parent)
    : QWidget(parent), tail_(tail), onDismiss_(std::move(onDismiss)) {
    setObjectName(QStringLiteral("floatingCoachmark"));
    auto* layout = new QVBoxLayout(this);
    // The widget's area includes the tail, so the margin on the tail's side grows by tailReach and
    // the content stays within the bubble.
    const int top = padding + (tail_ == TailEdge::top ? tailReach : 0);
    const int bottom = padding + (tail_ == TailEdge::bottom ? tailReach : 0);
    layout->setContentsMargins(padding, top, padding, bottom);
    layout->setSpacing(0);
    if (content) {
        layout->addWidget(content);
        // The content paints itself, outside paintEvent(), so it needs an effect of its own to
        // fade and move along. Without content the pointer must stay null, which setEntrance()
        // checks.
        contentEffect_ = new KavrelTransformEffect(content);
        content->setGraphicsEffect(contentEffect_);
    }
    // Tail and bubble overlap slightly; simplified() joins them into one outline, so they cast a
    // single shadow without a seam.
    shadow_ = new KavrelShadowCaster(this, KavrelShadow::e2, [this](const QRectF& target) {
        QPainterPath path = KavrelShapes::continuousRect(bubbleRect().translated(target.topLeft()), bubbleRadius);
        path.addPath(tailPath().translated(target.topLeft()));
        return path.simplified();
    });
}

// Covers a bubble destroyed without a hide event first; after a normal hide this does nothing.
FloatingCoachmark::~FloatingCoachmark() { removeMonitors(); }

QRectF FloatingCoachmark::bubbleRect() const {
    QRectF rect(0, 0, width(), height());
    if (tail_ == TailEdge::top) rect.setTop(tailReach);
    if (tail_ == TailEdge::bottom) rect.setBottom(height() - tailReach);
    return rect;
}

QPainterPath FloatingCoachmark::tailShape(const QRectF& rect) {
    // The curve is drawn on a grid of 40 by 12 and scaled to the rectangle. At exactly that size
    // the tip lies at (20, 11), one point short of the bottom edge; at 80 by 24 it lies at (40,
    // 22).
    const double sx = rect.width() / 40.0, sy = rect.height() / 12.0;
    auto p = [&](double x, double y) { return QPointF(rect.left() + x * sx, rect.top() + y * sy); };
    QPainterPath path(p(0, 0));
    path.cubicTo(p(9, 0), p(14.2, 1.1), p(17, 5.6));
    path.cubicTo(p(18.1, 7.4), p(18.9, 9), p(20, 11));
    path.cubicTo(p(21.1, 9), p(21.9, 7.4), p(23, 5.6));
    path.cubicTo(p(25.8, 1.1), p(31, 0), p(40, 0));
    path.closeSubpath();
    return path;
}

QPainterPath FloatingCoachmark::tailPath() const {
    if (!tail_) return {};
    const QRectF bubble = bubbleRect();
    const double left = bubble.center().x() - 20;
    if (*tail_ == TailEdge::bottom) {
        // Flat side 1 point inside the bubble, tip 10 points below it.
        return tailShape(QRectF(left, bubble.bottom() - 1, 40, 12));
    }
    // Mirrored: the tip points up.
    QTransform mirror;
    // The scale flips the shape first and the shift follows, so y becomes top + 1 - y. The flat
    // side at 0 lands 1 point inside the bubble, the tip at 11 lands 10 points above it.
    mirror.translate(0, bubble.top() + 1);
    mirror.scale(1, -1);
    return mirror.map(tailShape(QRectF(left, 0, 40, 12)));
}

bool FloatingCoachmark::contains(const QPointF& point) const {
    // The bubble counts as a plain rectangle here, so a click in the space cut off by a rounded
    // corner is still inside.
    return bubbleRect().contains(point) || tailPath().contains(point);
}

double FloatingCoachmark::entranceOffset() const {
    // With the tail on top the bubble comes from 16 points above, otherwise, also without a tail,
    // from 16 below. Halfway, at 0.5, 8 points are left.
    const double start = tail_ == TailEdge::top ? -16.0 : 16.0;
    return start * (1 - entrance_);
}

void FloatingCoachmark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same scale, opacity and offset as in setEntrance(); change them together or the bubble
    // and its content drift apart during the entrance.
    const double scale = 0.9 + 0.1 * entrance_;
    const QPointF centre = rect().center();
    painter.setOpacity(entrance_);
    painter.translate(centre.x(), centre.y() + entranceOffset());
    painter.scale(scale, scale);
    painter.translate(-centre.x(), -centre.y());
    const QColor fill = KavrelColor::controlAccent.color();
    painter.fillPath(tailPath(), fill);
    painter.fillPath(KavrelShapes::continuousRect(bubbleRect(), bubbleRadius), fill);
}

void FloatingCoachmark::setEntrance(double value) {
    entrance_ = value;
    if (contentEffect_) {
        contentEffect_->setOpacity(value);
        contentEffect_->setOffsetY(entranceOffset());
        contentEffect_->setScale(0.9 + 0.1 * value);
    }
    update();
}

void FloatingCoachmark::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    installMonitors();
    // A finished entrance is not played again when the bubble is shown once more; one cut short
    // starts over from 0.
    if (entrance_ >= 1) return;
    // With reduced motion the bubble goes straight to its final state and no animation is made.
    if (KavrelMotion::reduceMotion()) {
        setEntrance(1);
        return;
    }
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        animation_->setDuration(400);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.625, 0.05), QPointF(0, 1), QPointF(1, 1));
        animation_->setEasingCurve(curve);
        connect(animation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setEntrance(value.toDouble()); });
    }
    setEntrance(0);
    animation_->start();
}

void FloatingCoachmark::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    removeMonitors();
}

void FloatingCoachmark::installMonitors() {
    if (monitoring_) return;
    monitoring_ = true;
    // Installed on the application, because clicks outside the bubble go to other widgets. The
    // flag keeps installing and removing in pairs when show or hide comes twice.
    qApp->installEventFilter(this);
}

void FloatingCoachmark::removeMonitors() {
    if (!monitoring_) return;
    monitoring_ = false;
    // The application object may already be gone when a bubble is destroyed during shutdown.
    if (qApp) qApp->removeEventFilter(this);
}

bool FloatingCoachmark::eventFilter(QObject* watched, QEvent* event) {
    // While an overlay holds a claim, Escape and clicks don't reach the bubble through here.
    if (!isVisible() || KavrelOverlayClaims::actief != 0) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The filter sees events for every object in the application; only left clicks on widgets
        // in the bubble's own window count.
        if (!widget || mouse->button() != Qt::LeftButton || widget->window() != window()) return false;
        if (!contains(mapFromGlobal(mouse->globalPosition()))) {
            // Later, so the click first does its own work on what it hit.
            auto dismiss = onDismiss_;
            QMetaObject::invokeMethod(this, [dismiss] { if (dismiss) dismiss(); }, Qt::QueuedConnection);
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window()) return false;
        if (onDismiss_) onDismiss_();
        // Escape is used up here and does nothing else in the window, unlike a click, which is
        // always passed on.
        return true;
    }
    return false;
}

}  // namespace kavrel
