/*
 * Paints a round hover fill and a chevron, and uses one circle both for the fill and as the shape
 * that hitShape reports.
 */
#include "Kavrel/DesignSystem/BackButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>

namespace kavrel {

BackButton::BackButton(const QString& label, std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent) {
    setAccessibleName(label);
    setFixedSize(36, 36);
    // An empty action makes no connection, because calling an empty std::function would throw
    // std::bad_function_call on the click.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QPainterPath BackButton::hitShape() const { return KavrelShapes::circle(QRectF(0, 0, 36, 36)); }

void BackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hoverAmount() > 0) {
        painter.fillPath(hitShape(), hoverTint(KavrelColor::pressed));
    }
    KavrelIcon::paint(painter, rect(), Lucide::chevronLeft, 22, KavrelColor::textPrimary.color());
}

}  // namespace kavrel
