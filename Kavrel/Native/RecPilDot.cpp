#include "Kavrel/Native/RecPilDot.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/Native/AmbientAnimation.hpp"

#include <QEasingCurve>
#include <QPainter>

#include <cmath>

namespace kavrel {

namespace {

/// The dot breathes: opacity 1 → 0.55 and back, 0.75 s each way, eased in and out.
constexpr int breathMs = 1500;
/// The ring spreads out and fades over 1.5 s, again and again, eased out.
constexpr int ringMs = 1500;
/// The ring grows this many points in diameter.
constexpr double ringGrowth = 12;

}  // namespace

RecPilDot::RecPilDot(double size, QWidget* parent)
    : QWidget(parent), size_(size), pulse_(new AmbientAnimation(this, framesPerSecond)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setFixedSize(sizeHint());
}

void RecPilDot::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    updatePulse();
    update();
}

void RecPilDot::setDotSize(double size) {
    if (size == size_) return;
    size_ = size;
    setFixedSize(sizeHint());
    update();
}

bool RecPilDot::isPulsing() const { return pulse_->isRunning(); }

QSize RecPilDot::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(size_)) + 2 * ringRoom;
    return {edge, edge};
}

void RecPilDot::showEvent(QShowEvent*) { updatePulse(); }

void RecPilDot::hideEvent(QHideEvent*) { pulse_->stop(); }

void RecPilDot::updatePulse() {
    const bool pulse = !paused_ && !KavrelMotion::reduceMotion() && isVisible();
    if (pulse) {
        pulse_->start();
    } else {
        pulse_->stop();
    }
}

void RecPilDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = size_ / 2;
    painter.setPen(Qt::NoPen);
    if (paused_) {
        painter.setBrush(KavrelColor::controlOff.color());
        painter.drawEllipse(centre, radius, radius);
        return;
    }
    QColor red = KavrelColor::redSignal.color();
    if (!isPulsing()) {
        painter.setBrush(red);
        painter.drawEllipse(centre, radius, radius);
        return;
    }
    // Out and back along one eased half each.
    const double breathPhase = pulse_->phase(breathMs);
    const double breath =
        QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(breathPhase < 0.5 ? breathPhase * 2 : 2 - breathPhase * 2);
    red.setAlphaF(1.0 - 0.45 * breath);
    painter.setBrush(red);
    painter.drawEllipse(centre, radius, radius);

    const double spread = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(pulse_->phase(ringMs));
    QColor ring = KavrelColor::redSignal.color();
    ring.setAlphaF(0.5 * (1.0 - spread));
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    const double ringRadius = radius + ringGrowth / 2 * spread;
    painter.drawEllipse(centre, ringRadius, ringRadius);
}

}  // namespace kavrel
