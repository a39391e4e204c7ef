/*
 * Paints a rounded tile with a logo or a placeholder and a round badge that reaches past its
 * corner. The constructor sizes the widget from the metrics, and the setters only store a value
 * and ask for a repaint, so paintEvent() works everything out from the current state.
 */
#include "Kavrel/Features/Team/LogoTileButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {

namespace {
constexpr double tileRadius = 12;
}

LogoTileButton::LogoTileButton(Metrics metrics, const QString& accessibleName, QWidget* parent)
    : KavrelPressable(parent), metrics_(metrics) {
    // The badge hangs over the corner; the widget keeps room for it.
    const int extent = int(std::ceil(metrics.side + metrics.badgeOffset));
    setFixedSize(extent, extent);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
}

// A null image is allowed and brings back the empty look chosen with setEmpty().
void LogoTileButton::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void LogoTileButton::setEmpty(Empty empty) {
    empty_ = empty;
    update();
}

void LogoTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before anything is drawn, so tile, image and badge all fade together.
    if (!isEnabled()) painter.setOpacity(0.6);
    const QRectF tile(0, 0, metrics_.side, metrics_.side);
    const QPainterPath shape = KavrelShapes::continuousRect(tile, tileRadius);
    painter.fillPath(shape, KavrelColor::grouped.color());
    if (!image_.isNull()) {
        // The clip must be undone before the badge is drawn, or the part outside the tile would be
        // cut off.
        painter.save();
        painter.setClipPath(shape);
        // Fits the whole logo and centres it: with a side of 64, a 200 by 100 image becomes 64 by
        // 32 and starts at y = 16.
        const QSizeF fitted = QSizeF(image_.size()).scaled(tile.size(), Qt::KeepAspectRatio);
        const QRectF target(tile.center().x() - fitted.width() / 2, tile.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, image_);
        painter.restore();
        painter.setPen(QPen(KavrelColor::hairline.color(), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards keeps the one pixel wide line inside the tile.
        painter.drawPath(KavrelShapes::continuousRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), tileRadius));
    } else if (empty_ == Empty::building) {
        KavrelIcon::paint(painter, tile, Lucide::building2, metrics_.iconSize, KavrelColor::textSecondary.color());
    }
    // The badge ends badgeOffset beyond the tile: with side 64, badge 24 and offset 4 the centre
    // is 56 and the badge spans 44 to 68, exactly the widget's extent.
    const double centre = metrics_.side - metrics_.badge / 2 + metrics_.badgeOffset;
    const QRectF badge(centre - metrics_.badge / 2, centre - metrics_.badge / 2, metrics_.badge, metrics_.badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KavrelColor::controlAccent.color());
    painter.drawEllipse(badge);
    KavrelIcon::paint(painter, badge, Lucide::camera, metrics_.badgeIcon, KavrelColor::textOnAccent.color());
}

}  // namespace kavrel
