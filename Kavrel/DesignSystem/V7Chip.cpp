/*
 * Draws a rounded one-line button whose width follows its text. The constructor stores the
 * prefixed label as the button text, which the accessible name, the size hint and the painting
 * then all read, in one shared format.
 */
#include "Kavrel/DesignSystem/V7Chip.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {
KavrelTextFormat chipFormat() { return KavrelTextFormat::inter(13, 600); }
}  // namespace

V7Chip::V7Chip(const QString& label, std::function<void()> action, QWidget* parent) : KavrelPressable(parent) {
    setText(QStringLiteral("+ ") + label);
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Calling an empty std::function would throw, so a chip without an action connects nothing.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize V7Chip::sizeHint() const {
    // The 24 points are the 12-point insets that paintEvent leaves on each side of the text.
    // Change both together, or the label loses room.
    return QSize(int(std::ceil(KavrelTextPainter::width(text(), chipFormat()) + 24)),
                 int(std::ceil(KavrelTextPainter::lineHeight(chipFormat()) + 16)));
}

QPainterPath V7Chip::hitShape() const { return KavrelShapes::continuousRect(rect(), 8); }

void V7Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hitShape(), (hovering() ? KavrelColor::pressed : KavrelColor::grouped).color());
    KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(12, 0, -12, 0), text(), chipFormat(),
                                KavrelColor::textPrimary.color());
}

}  // namespace kavrel
