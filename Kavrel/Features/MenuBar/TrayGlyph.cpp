#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"

#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QPainter>
#include <QPixmap>

namespace kavrel::TrayGlyph {

State of(const AppModel& model) {
    if (!model.menuBarShowsRecording()) return State::idle;
    return MenuBarPopoverView::showsPause(model) ? State::paused : State::recording;
}

QImage image(State state, int pixels, KavrelScheme background) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out on a 22-point square, the size of a tray icon, and drawn at the pixel size asked
    // for so the lines stay sharp. The tray tells nothing of its colours: the wave takes the
    // desktop's scheme, which its panels follow; the red reads on both.
    const double unit = pixels / 22.0;
    const bool dark = background == KavrelScheme::dark;
    KavrelIcon::paint(painter, QRectF(0, 0, 16 * unit, 22 * unit), Lucide::audioWaveform, 15 * unit,
                      AppGlyph::waveColor(background));
    if (state != State::idle) {
        painter.setPen(Qt::NoPen);
        const KavrelColor dot = state == State::recording ? KavrelColor::redSignal : KavrelColor::textSecondary;
        painter.setBrush(dark ? dot.dark() : dot.light());
        painter.drawEllipse(QRectF(16 * unit, 14 * unit, 6 * unit, 6 * unit));
    }
    painter.end();
    return image;
}

QIcon icon(State state, KavrelScheme background) {
    QIcon icon;
    for (const int pixels : {16, 22, 24, 32, 44, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(image(state, pixels, background)));
    }
    return icon;
}

}  // namespace kavrel::TrayGlyph
