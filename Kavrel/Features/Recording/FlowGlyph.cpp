/*
 * Paints one antialiased shape over the whole of a fixed square widget, in the colour given at
 * construction, and lets mouse events through to what lies beneath.
 */
#include "Kavrel/Features/Recording/FlowGlyph.hpp"

#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>

namespace kavrel {

FlowGlyph::FlowGlyph(Shape shape, double size, KavrelColor color, QWidget* parent)
    : QWidget(parent), shape_(shape), size_(size), color_(color) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Fractions are cut off, not rounded: 9.6 gives 9 by 9.
QSize FlowGlyph::sizeHint() const { return QSize(int(size_), int(size_)); }

void FlowGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath path =
        shape_ == Shape::circle ? KavrelShapes::circle(bounds) : KavrelShapes::continuousRect(bounds, 5);
    painter.fillPath(path, color_.color());
}

}  // namespace kavrel
