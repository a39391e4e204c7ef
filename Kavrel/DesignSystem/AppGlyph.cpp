#include "Kavrel/DesignSystem/AppGlyph.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"

#include <QPainter>

namespace kavrel::AppGlyph {

QColor waveColor(KavrelScheme background) {
    return background == KavrelScheme::dark ? KavrelColor::textPrimary.dark() : KavrelColor::textPrimary.light();
}

QImage image(int pixels, KavrelScheme background) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Laid out on a 22-point square, the size of a tray icon, with as many pixels a point as
    // the image has: the wave is drawn from its vector at the size shown, never a small picture
    // of it scaled up.
    image.setDevicePixelRatio(pixels / 22.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    KavrelIcon::paint(painter, QRectF(0, 0, 16, 22), Lucide::audioWaveform, 15, waveColor(background));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(255, 59, 48));
    painter.drawEllipse(QRectF(16, 14, 6, 6));
    painter.end();
    // The caller gets plain pixels and says itself at what ratio they are shown.
    image.setDevicePixelRatio(1);
    return image;
}

}  // namespace kavrel::AppGlyph
