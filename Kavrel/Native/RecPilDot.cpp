#include "Kavrel/Native/RecPilDot.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"

#include <QPainter>

#include <cmath>

namespace kavrel {

RecPilDot::RecPilDot(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    // The dot breathes (opacity 1 → 0.55 and back, 0.75 s each way) while a ring spreads out
    // (1.5 s, again and again).
    breathe_.setStartValue(0.0);
    breathe_.setKeyValueAt(0.5, 1.0);
    breathe_.setEndValue(0.0);
    breathe_.setDuration(1500);
    breathe_.setEasingCurve(QEasingCurve::InOutQuad);
    breathe_.setLoopCount(-1);
    ring_.setStartValue(0.0);
    ring_.setEndValue(1.0);
    ring_.setDuration(1500);
    ring_.setEasingCurve(QEasingCurve::OutQuad);
    ring_.setLoopCount(-1);
    connect(&breathe_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ring_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedSize(sizeHint());
}

void RecPilDot::setPaused(bool paused) {
    paused_ = paused;
    updatePulse();
    update();
}

void RecPilDot::setDotSize(double size) {
    size_ = size;
    setFixedSize(sizeHint());
    update();
}

bool RecPilDot::isPulsing() const { return ring_.state() == QAbstractAnimation::Running; }

QSize RecPilDot::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(size_));
    return {edge, edge};
}

void RecPilDot::showEvent(QShowEvent*) { updatePulse(); }

void RecPilDot::hideEvent(QHideEvent*) {
    breathe_.stop();
    ring_.stop();
}

void RecPilDot::updatePulse() {
    const bool pulse = !paused_ && !KavrelMotion::reduceMotion() && isVisible();
    if (pulse && !isPulsing()) {
        breathe_.start();
        ring_.start();
    } else if (!pulse) {
        breathe_.stop();
        ring_.stop();
    }
}

void RecPilDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const QPointF centre = bounds.center();
    const double radius = size_ / 2;
    if (paused_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::controlOff.color());
        painter.drawEllipse(centre, radius, radius);
        return;
    }
    QColor red = KavrelColor::redSignal.color();
    if (!isPulsing()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawEllipse(centre, radius, radius);
        return;
    }
    const double breath = breathe_.currentValue().toDouble();
    red.setAlphaF(1.0 - 0.45 * breath);
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawEllipse(centre, radius, radius);
    // The ring grows by 12 points in diameter as it fades; it may reach past the widget.
    const double spread = ring_.currentValue().toDouble();
    QColor ring = KavrelColor::redSignal.color();
    ring.setAlphaF(0.5 * (1.0 - spread));
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    const double ringRadius = radius * (1.0 + (12.0 / size_) * spread);
    painter.drawEllipse(centre, ringRadius, ringRadius);
}

}  // namespace kavrel
