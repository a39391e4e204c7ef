/*
 * Paints a number centred on a rounded square of fixed size, fetching the colours anew at each
 * paint.
 */
#include "Kavrel/Features/Onboarding/NumberBox.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QPainter>
#include <QPainterPath>

namespace kavrel {

NumberBox::NumberBox(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(28, 28); }

void NumberBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(square, KavrelColor::grouped.color());
    // The text gets the same rectangle as the square; the size stays 28 by 28 whatever the number,
    // so more digits do not widen it.
    KavrelTextPainter::drawLine(painter, QRectF(rect()), QString::number(number_), KavrelTextFormat::inter(13, 600),
                                KavrelColor::textPrimary.color(), Qt::AlignHCenter);
}

}  // namespace kavrel
