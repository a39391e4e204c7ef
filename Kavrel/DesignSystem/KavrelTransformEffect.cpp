/*
 * Paints a snapshot of the widget with an opacity, a scale and a vertical offset. Each setter
 * stores its value and asks for a repaint; scale and offset also move the painted edges, so they
 * announce a new bounding rectangle first. Qt takes that rectangle from `boundingRectFor`, which
 * therefore has to cover whatever `draw` paints.
 */
#include "Kavrel/DesignSystem/KavrelTransformEffect.hpp"

#include <QPainter>

namespace kavrel {

KavrelTransformEffect::KavrelTransformEffect(QObject* parent) : QGraphicsEffect(parent) {}

void KavrelTransformEffect::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void KavrelTransformEffect::setScale(double scale) {
    scale_ = scale;
    updateBoundingRect();
    update();
}

void KavrelTransformEffect::setOffsetY(double offset) {
    offsetY_ = offset;
    updateBoundingRect();
    update();
}

QRectF KavrelTransformEffect::boundingRectFor(const QRectF& rect) const {
    QRectF grown = rect;
    // A 100 × 40 rect at scale 1.1 grows by 5 at the left and right and by 2 at the top and
    // bottom. Between 0 and 1 the image shrinks inside the rect, which stays as it is.
    if (scale_ > 1) {
        const double dx = rect.width() * (scale_ - 1) / 2, dy = rect.height() * (scale_ - 1) / 2;
        grown.adjust(-dx, -dy, dx, dy);
    }
    if (offsetY_ > 0) grown.adjust(0, 0, 0, offsetY_);
    if (offsetY_ < 0) grown.adjust(0, offsetY_, 0, 0);
    return grown;
}

void KavrelTransformEffect::draw(QPainter* painter) {
    if (opacity_ <= 0) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->translate(0, offsetY_);
    // The last transform set applies first: the centre moves to the origin, the image is scaled
    // and moved back, and the offset comes last, unscaled.
    painter->translate(source.center());
    painter->scale(scale_, scale_);
    painter->translate(-source.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

}  // namespace kavrel
