#include "Kavrel/DesignSystem/LevelMeter.hpp"

#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kavrel {
namespace {
double clamped(double level) { return std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0); }
}  // namespace

LevelMeter::LevelMeter(double level, KavrelColor tint, QWidget* parent) : QWidget(parent), level_(level), tint_(tint) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(double level) {
    if (level == level_) return;
    const double before = currentFillWidth();
    level_ = level;
    const double after = currentFillWidth();
    // A level that moves the fill by less than a pixel, stays below the 4-point minimum or goes
    // past full looks the same: nothing to draw again.
    if (after == before) return;
    // Only the stretch between the two ends changes, with the rounded end (half the height) and
    // a pixel of antialiasing on either side.
    const int from = static_cast<int>(std::floor(std::min(before, after) - height() / 2.0 - 1));
    const int to = static_cast<int>(std::ceil(std::max(before, after) + 1));
    update(QRect(from, 0, to - from, height()));
}

void LevelMeter::setTint(KavrelColor tint) {
    if (tint == tint_) return;
    tint_ = tint;
    update();
}

void LevelMeter::setBackdrop(KavrelColor backdrop) {
    backdrop_ = backdrop;
    setAttribute(Qt::WA_OpaquePaintEvent);
    update();
}

double LevelMeter::fillWidth(double width, double level) { return std::max(width * clamped(level), 4.0); }

double LevelMeter::drawnWidth(double width) const {
    // Whole device pixels: a meter fed a dozen levels a second repaints only when a pixel changes.
    const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    return std::round(width * ratio) / ratio;
}

double LevelMeter::currentFillWidth() const { return drawnWidth(fillWidth(width(), level_)); }

void LevelMeter::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (backdrop_) painter.fillRect(event->rect(), backdrop_->color());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), 4);
    painter.fillPath(KavrelShapes::capsule(track), KavrelColor::skeletonHi.color());
    painter.fillPath(KavrelShapes::capsule(QRectF(0, 0, currentFillWidth(), 4)), tint_.color());
}

}  // namespace kavrel
