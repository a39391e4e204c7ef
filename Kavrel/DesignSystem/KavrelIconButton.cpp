/*
 * Draws a round icon button in layers: face, hover tint, ring, then icon. The circle from
 * hitShape() matches the painted one, both size_ across from the widget's top-left corner, while
 * the hover amount comes from the base class.
 */
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {

KavrelIconButton::KavrelIconButton(Lucide icon, const QString& label, double size, KavrelColor tone,
                                   std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent), icon_(icon), size_(size), tone_(tone) {
    setAccessibleName(label);
    // A size of 35.5 makes a 36 by 36 widget, but the circle stays 35.5 wide.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    // Calling an empty std::function throws, so none is connected; clicked still reaches other
    // listeners.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QPainterPath KavrelIconButton::hitShape() const { return KavrelShapes::circle(QRectF(0, 0, size_, size_)); }

void KavrelIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size_, size_);
    painter.fillPath(KavrelShapes::circle(bounds), KavrelColor::canvas.color());
    if (hoverAmount() > 0) {
        painter.fillPath(KavrelShapes::circle(bounds), hoverTint(KavrelColor::pressed));
    }
    KavrelShapes::strokeInsideCircle(painter, bounds, 1, KavrelColor::borderControl.color());
    KavrelIcon::paint(painter, bounds, icon_, iconSize(), tone_.color());
}

}  // namespace kavrel
