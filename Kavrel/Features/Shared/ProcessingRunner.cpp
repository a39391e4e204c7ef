/*
 * Draws a segment running across a track, its place read from an endless linear animation at each
 * paint. Every start goes through restart, which leaves the animation stopped while the widget is
 * hidden or motion is reduced. Showing restarts it, hiding stops it, and a resize stops it and
 * restarts it from the event loop.
 */
#include "Kavrel/Features/Shared/ProcessingRunner.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace kavrel {

ProcessingRunner::ProcessingRunner(double height, QWidget* parent)
    : QWidget(parent), height_(height), lap_(new QVariantAnimation(this)) {
    // A fractional height is cut, not rounded, here and in sizeHint alike: 6.5 gives 6.
    setFixedHeight(int(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lap_->setStartValue(0.0);
    lap_->setEndValue(1.0);
    lap_->setDuration(int(lapSeconds * 1000));
    lap_->setEasingCurve(QEasingCurve::Linear);
    lap_->setLoopCount(-1);
    connect(lap_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// On a track 200 wide the segment is 56 wide: progress 0 gives -56, just out of sight, 0.5 gives
// 72 and 1 gives 200, just past the end. The still offset is 120, which leaves the segment wholly
// in view.
double ProcessingRunner::segmentOffset(double width, double progress, bool reducedMotion) {
    if (reducedMotion) return width * 0.6;
    // From just outside the leading edge to the trailing edge.
    return -segmentShare * width + progress * (1 + segmentShare) * width;
}

double ProcessingRunner::currentOffset() const {
    const bool still = KavrelMotion::reduceMotion();
    return segmentOffset(width(), still ? 0 : lap_->currentValue().toDouble(), still);
}

bool ProcessingRunner::isRunning() const { return lap_->state() == QAbstractAnimation::Running; }

QSize ProcessingRunner::sizeHint() const { return QSize(200, int(height_)); }

void ProcessingRunner::restart() {
    // Stopped first because start() does nothing on an animation that is already running.
    lap_->stop();
    if (KavrelMotion::reduceMotion() || !isVisible()) {
        update();
        return;
    }
    lap_->start();
}

void ProcessingRunner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restart();
}

void ProcessingRunner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    lap_->stop();
}

void ProcessingRunner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width starts the pass again from the left.
    lap_->stop();
    // With this widget as its context, the call is dropped if the widget is destroyed first. If it
    // was hidden meanwhile, restart sees that and does not start.
    QTimer::singleShot(0, this, [this] { restart(); });
}

void ProcessingRunner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const QPainterPath clip = KavrelShapes::capsule(track);
    // The segment begins and ends its lap outside the track, so the clip also gives it the track's
    // rounded ends as it enters and leaves.
    painter.setClipPath(clip);
    QColor trackColor = KavrelColor::controlOff.color();
    trackColor.setAlphaF(trackColor.alphaF() * 0.5f);
    painter.fillPath(clip, trackColor);
    const double w = track.width() * segmentShare;
    const QRectF segment(currentOffset(), 0, w, track.height());
    painter.fillPath(KavrelShapes::capsule(segment), KavrelColor::redSignal.color());
}

}  // namespace kavrel
