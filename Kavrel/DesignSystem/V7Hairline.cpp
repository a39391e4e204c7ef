/*
 * Paints a one-point line in a single colour; the fixed height and expanding width let a layout
 * stretch it sideways only.
 */
#include "Kavrel/DesignSystem/V7Hairline.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QPainter>

namespace kavrel {

V7Hairline::V7Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void V7Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KavrelColor::hairline.color());
}

}  // namespace kavrel
