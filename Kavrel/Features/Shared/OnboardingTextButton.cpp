/*
 * Paints a text-only button: a capsule that takes the pressed colour while held down and the hover
 * tint otherwise, with the title centred on top. hitShape supplies the capsule that paintEvent
 * fills, and the size hints come from the same text format used for drawing.
 */
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavrel {

namespace {
const KavrelTextFormat textButtonFormat = KavrelTextFormat::inter(15, 600);
constexpr int textButtonHeight = 48;
}  // namespace

OnboardingTextButton::OnboardingTextButton(const QString& title, QWidget* parent) : KavrelPressable(parent) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

QSize OnboardingTextButton::sizeHint() const {
    // The 32 is the 16 that paintEvent leaves free on either side. A title 100.2 wide gives 101 +
    // 32 = 133.
    return {int(std::ceil(KavrelTextPainter::width(text(), textButtonFormat))) + 32, textButtonHeight};
}

// The minimum ignores the title, so a layout may make the button narrower than its text.
QSize OnboardingTextButton::minimumSizeHint() const { return {textButtonHeight, textButtonHeight}; }

QPainterPath OnboardingTextButton::hitShape() const {
    QPainterPath capsule;
    // Half the height as radius makes the ends semicircles: 24 at a height of 48.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule;
}

void OnboardingTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The press shows at once; the hover tint comes and goes over 0.12 s.
    painter.fillPath(hitShape(), isDown() ? KavrelColor::pressed.color() : hoverTint(KavrelColor::pressed));
    const QColor tint = (isEnabled() ? KavrelColor::textSecondary : KavrelColor::textDisabled).color();
    KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(16, 0, -16, 0), text(), textButtonFormat, tint,
                                Qt::AlignHCenter);
}

}  // namespace kavrel
