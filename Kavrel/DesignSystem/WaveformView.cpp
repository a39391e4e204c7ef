/*
 * Draws samples as a row of centred bars and eases them to new heights over 80 ms. samples_ holds
 * the targets and from_ the heights the movement started at; painting blends the two by the
 * animation's progress, or shows the targets when it is not running. setSamples takes the blended
 * heights as its new start.
 */
#include "Kavrel/DesignSystem/WaveformView.hpp"

#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace kavrel {

WaveformView::WaveformView(std::vector<double> samples, KavrelColor tint, QWidget* parent)
    : QWidget(parent), samples_(std::move(samples)), tint_(tint), animation_(new QVariantAnimation(this)) {
    for (double s : samples_) from_.push_back(barHeight(s));
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(80);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setFixedHeight(26);
    setFixedWidth(int(std::ceil(rowWidth(samples_.size()))));
}

// Silence still shows a 3-point dot: 0 gives 3, 0.5 gives 12 and 1 gives 24.
double WaveformView::barHeight(double sample) { return std::max(sample * 24.0, 3.0); }

// Bars are 3 wide with gaps of 2, so four take 12 + 6 = 18. Zero is handled apart because the
// unsigned count - 1 would wrap around.
double WaveformView::rowWidth(size_t count) { return count == 0 ? 0.0 : 3.0 * count + 2.0 * (count - 1); }

QSize WaveformView::sizeHint() const { return QSize(int(std::ceil(rowWidth(samples_.size()))), 26); }

void WaveformView::setSamples(std::vector<double> samples) {
    // Start from what is on screen now, so a change mid-animation does not jump.
    const double progress = animation_->state() == QAbstractAnimation::Running ? animation_->currentValue().toDouble() : 1.0;
    // Bars that did not exist before grow from the minimum height of 3.
    std::vector<double> current(samples.size(), 3.0);
    for (size_t i = 0; i < samples.size() && i < samples_.size(); ++i) {
        const double start = i < from_.size() ? from_[i] : barHeight(samples_[i]);
        // Uses the old samples, so it has to run before they are replaced. Halfway from 3 to 24 a
        // bar stands at 13.5.
        current[i] = start + (barHeight(samples_[i]) - start) * progress;
    }
    from_ = std::move(current);
    samples_ = std::move(samples);
    setFixedWidth(int(std::ceil(rowWidth(samples_.size()))));
    // Starting an animation that is already running has no effect; stopping it first makes it
    // begin again from 0.
    animation_->stop();
    animation_->start();
    update();
}

void WaveformView::setTint(KavrelColor tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double progress = animation_->state() == QAbstractAnimation::Running ? animation_->currentValue().toDouble() : 1.0;
    const QColor color = tint_.color();
    for (size_t i = 0; i < samples_.size(); ++i) {
        const double target = barHeight(samples_[i]);
        const double start = i < from_.size() ? from_[i] : target;
        const double h = start + (target - start) * progress;
        const QRectF bar(i * 5.0, (26 - h) / 2, 3, h);
        painter.fillPath(KavrelShapes::capsule(bar), color);
    }
}

}  // namespace kavrel
