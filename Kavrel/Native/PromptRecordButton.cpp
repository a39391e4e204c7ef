/*
 * Draws a capsule button whose fill and label shrink together while it is held down. The pressed
 * and released signals each start a scale change, every step of which stores the scale and
 * requests a repaint. Painting then applies that scale to the outline and the text alike, so the
 * widget's own size never changes.
 */
#include "Kavrel/Native/PromptRecordButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace kavrel {

namespace {
KavrelTextFormat labelFormat() { return KavrelTextFormat::inter(15, 600, false); }
}  // namespace

PromptRecordButton::PromptRecordButton(const QString& text, QWidget* parent) : KavrelPressable(parent) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::pressed, this, [this] { animateScale(0.99); });
    connect(this, &QAbstractButton::released, this, [this] { animateScale(1.0); });
}

QSize PromptRecordButton::sizeHint() const {
    // The 32 matches the 16 that paintEvent insets on each side; change them together.
    const double width = KavrelTextPainter::width(text(), labelFormat()) + 32;
    const double height = std::max(36.0, KavrelTextPainter::lineHeight(labelFormat()));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QPainterPath PromptRecordButton::hitShape() const {
    QPainterPath path;
    // Half the height gives semicircular ends, such as 18 at height 36; scale_ is left out, so the
    // shape stays full size during a press.
    const double radius = height() / 2.0;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    return path;
}

void PromptRecordButton::animateScale(double target) {
    if (KavrelMotion::reduceMotion()) {
        scale_ = target;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    // Starting from the current scale lets a release midway through a press begin at the size last
    // set.
    animation->setStartValue(scale_);
    animation->setEndValue(target);
    animation->setDuration(KavrelMotion::pressMs);
    animation->setEasingCurve(KavrelMotion::standard());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scale_ = value.toDouble();
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PromptRecordButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Scaling works about the origin, so the centre is moved there and back to stay fixed.
    painter.translate(centre);
    painter.scale(scale_, scale_);
    painter.translate(-centre);
    const bool dark = isDown() || hovering();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? KavrelColor::redSignalPressed.color() : KavrelColor::redSignal.color());
    painter.drawPath(hitShape());
    KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(16, 0, -16, 0), text(), labelFormat(),
                                KavrelColor::textOnRed.color(), Qt::AlignCenter);
}

}  // namespace kavrel
