/*
 * Draws a loading placeholder as one filled shape. The constructor turns the size hint into a
 * fixed size, or fixes only the height when the shape should stretch, and painting fills whatever
 * rectangle the layout then gives.
 */
#include "Kavrel/DesignSystem/KavrelSkeleton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {

KavrelSkeleton::KavrelSkeleton(Variant variant, std::optional<double> width, QWidget* parent)
    : QWidget(parent), variant_(variant), width_(width) {
    setAccessibleName({});
    const QSize hint = sizeHint();
    // Only a line or block without a width stretches; a title or circle without one keeps its
    // default size.
    const bool fills = !width_ && (variant == Variant::line || variant == Variant::block);
    if (fills) {
        setFixedHeight(hint.height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedSize(hint);
    }
}

QSize KavrelSkeleton::sizeHint() const {
    switch (variant_) {
        // Fractions round up, so a width of 100.2 takes 101 points.
        case Variant::line: return QSize(int(std::ceil(width_.value_or(120))), 12);
        case Variant::title: return QSize(int(std::ceil(width_.value_or(140))), 20);
        case Variant::circle: {
            const int side = int(std::ceil(width_.value_or(36)));
            return QSize(side, side);
        }
        case Variant::block: return QSize(int(std::ceil(width_.value_or(120))), 96);
    }
    return {};
}

void KavrelSkeleton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = KavrelColor::skeletonHi.color();
    switch (variant_) {
        case Variant::circle: painter.fillPath(KavrelShapes::circle(rect()), fill); break;
        case Variant::block: painter.fillPath(KavrelShapes::continuousRect(rect(), 24), fill); break;
        // A line is only 12 points high, so continuousRect reduces its radius of 8 to about 3.9; a
        // title's 20 points reduce it to about 6.5.
        default: painter.fillPath(KavrelShapes::continuousRect(rect(), 8), fill); break;
    }
}

}  // namespace kavrel
