/*
 * Paints a red circle whose opacity follows an endless animation. The animation runs linearly; its
 * valueChanged handler shapes each value into opacity_ and asks for a repaint, which paintEvent
 * then draws. Showing the widget starts the animation, or under reduced motion stops it at full
 * opacity, and hiding the widget stops it.
 */
#include "Kavrel/Features/Recording/PulsingDot.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <QVariantAnimation>

namespace kavrel {

PulsingDot::PulsingDot(QWidget* parent) : QWidget(parent), breath_(new QVariantAnimation(this)) {
    setFixedSize(8, 8);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Out to 35 % and back in one loop: the auto-reversing repeat of the breathing dot.
    breath_->setDuration(2 * 750);
    breath_->setStartValue(1.0);
    breath_->setKeyValueAt(0.5, 0.35);
    breath_->setEndValue(1.0);
    breath_->setEasingCurve(QEasingCurve::Linear);
    breath_->setLoopCount(-1);
    connect(breath_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The standard curve on each half of the loop.
        const double raw = value.toDouble();
        // Turns the linear value back into progress from 0 to 1, because the curve takes progress
        // as its input: 1.0 gives 0, 0.675 gives 0.5 and 0.35 gives 1.
        const double t = (1.0 - raw) / 0.65;
        opacity_ = 1.0 - 0.65 * KavrelMotion::standard().valueForProgress(t);
        update();
    });
}

bool PulsingDot::isPulsing() const { return breath_->state() == QAbstractAnimation::Running; }

void PulsingDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (KavrelMotion::reduceMotion()) {
        breath_->stop();
        opacity_ = 1;
        update();
        return;
    }
    if (!isPulsing()) breath_->start();
}

void PulsingDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    breath_->stop();
}

void PulsingDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.fillPath(KavrelShapes::circle(rect()), KavrelColor::redSignal.color());
}

}  // namespace kavrel
