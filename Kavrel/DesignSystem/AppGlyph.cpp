#include "Kavrel/DesignSystem/AppGlyph.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"

#include <QPainter>

namespace kavrel::AppGlyph {

QImage image(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 22-point square, the size of a tray icon.
    painter.scale(pixels / 22.0, pixels / 22.0);
    KavrelIcon::paint(painter, QRectF(0, 0, 16, 22), Lucide::audioWaveform, 15, QColor(0x6F, 0x6C, 0x66));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(255, 59, 48));
    painter.drawEllipse(QRectF(16, 14, 6, 6));
    painter.end();
    return image;
}

}  // namespace kavrel::AppGlyph
