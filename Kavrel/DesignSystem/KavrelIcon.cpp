/*
 * Renders vector icons into pixmaps filled with a single colour and draws them centred in a
 * rectangle. The widget's paintEvent() goes through the static paint(), which other controls can
 * call too, and that takes its image from the cache in pixmap(). Theme icons take a separate path
 * that tints them the same way but keeps no cache here.
 */
#include "Kavrel/DesignSystem/KavrelIcon.hpp"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace kavrel {

KavrelIcon::KavrelIcon(Lucide icon, double size, KavrelColor tint, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), tint_(tint) {
    // A fractional size rounds up, so 15.5 gives a 16 by 16 widget. No setter changes size_, so
    // the setters need only repaint.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KavrelIcon::setIcon(Lucide icon) {
    icon_ = icon;
    update();
}

void KavrelIcon::setTint(KavrelColor tint) {
    tint_ = tint;
    update();
}

QSize KavrelIcon::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

bool KavrelIcon::hasImage(Lucide icon) {
    QSvgRenderer renderer(lucideResourcePath(icon));
    return renderer.isValid();
}

QPixmap KavrelIcon::pixmap(Lucide icon, double size, const QColor& color, double devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // The resolved colour is part of the key, so a different palette value gets its own entry; so
    // is the ratio, since the pixmap carries it.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(int(icon)).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;

    // 16 points at a ratio of 1.5 give 24 pixels. The lower bound of 1 avoids a null image, which
    // a painter cannot draw on.
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QSvgRenderer renderer(lucideResourcePath(icon));
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // A template image: only the drawing's coverage counts, the colour is ours.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    // Bounds the cache by dropping everything: a miss with 513 entries held clears them and leaves
    // just the new one.
    if (cache.size() > 512) cache.clear();
    cache.insert(key, result);
    return result;
}

void KavrelIcon::paint(QPainter& painter, const QRectF& rect, Lucide icon, double size, const QColor& color) {
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(icon, size, color, dpr);
    // Size 16 in a rectangle 25 wide from 0 gives x = 4.5. At a ratio of 2 that is device pixel 9
    // and stays; at 1 it rounds to 5.
    const QPointF origin(rect.center().x() - size / 2, rect.center().y() - size / 2);
    // Whole device pixels keep the lines crisp.
    const QPointF snapped(std::round(origin.x() * dpr) / dpr, std::round(origin.y() * dpr) / dpr);
    painter.drawPixmap(snapped, image);
}

void KavrelIcon::paintSystemSymbol(QPainter& painter, const QRectF& rect, const QString& name, double size,
                                   const QColor& color) {
    if (name.isEmpty()) return;
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pixels = std::max(1, int(std::lround(size * dpr)));
    // SourceIn scales the colour by the alpha already in the image, so the format must have an
    // alpha channel.
    QImage image = themed.pixmap(QSize(pixels, pixels)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(rect.center().x() - size / 2, rect.center().y() - size / 2), image);
}

void KavrelIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), icon_, size_, tint_.color());
}

}  // namespace kavrel
