/*
 * Draws three dots from one looping clock, which starts when the widget is shown and stops when it
 * is hidden. Each tick asks for a repaint; painting reads the clock once and turns it into a
 * separate amount for each dot through its delay. That amount moves the dot up or, under reduced
 * motion, sets its opacity.
 */
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace kavrel {
namespace {

constexpr double period = 1.4;
constexpr double rise = 0.42;

// One dot's track: rest for `delay`, up along the standard curve, down along it, rest again.
const QEasingCurve& standardCurve() {
    static const QEasingCurve curve = KavrelMotion::standard();
    return curve;
}

}  // namespace

// With a delay of 0.18 the dot rests until 0.18, peaks at 0.60, is down at 1.02 and rests until
// 1.4. A time of 1.5 wraps to 0.1, and a negative one counts as 0. A delay above 0.56 would leave
// the fall unfinished when the cycle wraps.
double KavrelLoadingDots::dotAmount(double time, double delay) {
    const double t = std::fmod(std::max(0.0, time), period);
    const double start = std::max(0.0, delay);
    if (t < start) return 0;
    if (t < start + rise) return standardCurve().valueForProgress((t - start) / rise);
    if (t < start + 2 * rise) return 1 - standardCurve().valueForProgress((t - start - rise) / rise);
    return 0;
}

KavrelLoadingDots::KavrelLoadingDots(QWidget* parent) : QWidget(parent), cycle_(new QVariantAnimation(this)) {
    setFixedSize(13, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    cycle_->setStartValue(0.0);
    cycle_->setEndValue(period);
    cycle_->setDuration(int(period * 1000));
    cycle_->setLoopCount(-1);
    connect(cycle_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void KavrelLoadingDots::showEvent(QShowEvent*) { cycle_->start(); }
void KavrelLoadingDots::hideEvent(QHideEvent*) { cycle_->stop(); }

void KavrelLoadingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pulse = KavrelMotion::reduceMotion();
    const double time = cycle_->state() == QAbstractAnimation::Running ? cycle_->currentValue().toDouble() : 0.0;
    const QColor red = KavrelColor::redSignal.color();
    for (int i = 0; i < 3; ++i) {
        const double amount = dotAmount(time, i * 0.18);
        QColor color = red;
        // At rest a dot spans 3 to 6, the middle of the 9-point height; at the peak it spans 0 to
        // 3.
        double y = 3;
        if (pulse) color.setAlphaF(float(0.25 + 0.75 * amount));
        else y -= 3 * amount;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(i * 5.0, y, 3, 3));
    }
}

}  // namespace kavrel
