#include "Kavrel/DesignSystem/KavrelIconButton.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {

KavrelIconButton::KavrelIconButton(Lucide icon, const QString& label, double size, KavrelColor tone,
                                   std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent), icon_(icon), size_(size), tone_(tone), hover_(new KavrelTween(this, 0)) {
    setAccessibleName(label);
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

double KavrelIconButton::hoverAmount() const { return hover_->value(); }

QPainterPath KavrelIconButton::hitShape() const { return KavrelShapes::circle(QRectF(0, 0, size_, size_)); }

void KavrelIconButton::hoverChanged() {
    hover_->animateTo(hovering() ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard());
}

void KavrelIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size_, size_);
    painter.fillPath(KavrelShapes::circle(bounds), KavrelColor::canvas.color());
    if (hover_->value() > 0) {
        QColor fill = KavrelColor::pressed.color();
        fill.setAlphaF(fill.alphaF() * float(hover_->value()));
        painter.fillPath(KavrelShapes::circle(bounds), fill);
    }
    KavrelShapes::strokeInsideCircle(painter, bounds, 1, KavrelColor::borderControl.color());
    KavrelIcon::paint(painter, bounds, icon_, iconSize(), tone_.color());
}

}  // namespace kavrel
