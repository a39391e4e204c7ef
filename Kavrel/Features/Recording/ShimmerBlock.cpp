/*
 * Paints a flat block in one colour, choosing its outline from the widget's size at each paint.
 */
#include "Kavrel/Features/Recording/ShimmerBlock.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>

namespace kavrel {

ShimmerBlock::ShimmerBlock(double width, double height, QWidget* parent) : QWidget(parent) {
    // Fractions are cut off here, and paintEvent() compares the cut sides, so 14.6 by 14.2 becomes
    // 14 by 14, a circle.
    setFixedSize(int(width), int(height));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShimmerBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath shape =
        width() == height() ? KavrelShapes::circle(bounds) : KavrelShapes::continuousRect(bounds, 8);
    painter.fillPath(shape, KavrelColor::skeletonHi.color());
}

}  // namespace kavrel
