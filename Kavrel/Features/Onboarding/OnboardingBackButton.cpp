/*
 * Draws a chevron and a label by hand inside a pressable capsule. The size hint and the painting
 * share the same measures and text format, so the label gets the width that was measured for it.
 */
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavrel {

namespace {
const KavrelTextFormat labelFormat = KavrelTextFormat::inter(13, 500);
constexpr int chevronSize = 20;
constexpr int iconGap = 2;
constexpr int trailingPadding = 12;
constexpr int rowHeight = 36;
}  // namespace

OnboardingBackButton::OnboardingBackButton(const QString& label, QWidget* parent) : KavrelPressable(parent) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OnboardingBackButton::sizeHint() const {
    // Rounded up so that the label is not short of a fraction of a pixel: a width of 30.2 counts
    // as 31, and the button becomes 20 + 2 + 31 + 12 = 65 wide.
    const int label = int(std::ceil(KavrelTextPainter::width(text(), labelFormat)));
    return {chevronSize + iconGap + label + trailingPadding, rowHeight};
}

// A radius of half the height gives round ends, 18 at a height of 36. The hover tint fills this
// same path.
QPainterPath OnboardingBackButton::hitShape() const {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule;
}

void OnboardingBackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(hitShape(), hoverTint(KavrelColor::pressed));
    const QColor tint = KavrelColor::textSecondary.color();
    const QRectF iconRect(0, (height() - chevronSize) / 2.0, chevronSize, chevronSize);
    KavrelIcon::paint(painter, iconRect, Lucide::chevronLeft, chevronSize, tint);
    const QRectF textRect(chevronSize + iconGap, 0, width() - chevronSize - iconGap - trailingPadding, height());
    KavrelTextPainter::drawLine(painter, textRect, text(), labelFormat, tint);
}

}  // namespace kavrel
