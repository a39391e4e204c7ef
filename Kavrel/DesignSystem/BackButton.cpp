#include "Kavrel/DesignSystem/BackButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QPainter>

namespace kavrel {

BackButton::BackButton(const QString& label, std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent), hover_(new KavrelTween(this, 0)) {
    setAccessibleName(label);
    setFixedSize(36, 36);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

double BackButton::hoverAmount() const { return hover_->value(); }

QPainterPath BackButton::hitShape() const { return KavrelShapes::circle(QRectF(0, 0, 36, 36)); }

void BackButton::hoverChanged() {
    hover_->animateTo(hovering() ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard());
}

void BackButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover_->value() > 0) {
        QColor fill = KavrelColor::pressed.color();
        fill.setAlphaF(fill.alphaF() * float(hover_->value()));
        painter.fillPath(hitShape(), fill);
    }
    KavrelIcon::paint(painter, rect(), Lucide::chevronLeft, 22, KavrelColor::textPrimary.color());
}

}  // namespace kavrel
