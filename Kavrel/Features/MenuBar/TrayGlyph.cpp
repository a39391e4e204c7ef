#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"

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

QImage image(State state, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out on a 22-point square, the size of a tray icon, and drawn at the pixel size asked
    // for so the lines stay sharp. The tray's own colours are unknown: the light palette's
    // mid-grey and red read on light and dark trays alike.
    const double unit = pixels / 22.0;
    KavrelIcon::paint(painter, QRectF(0, 0, 16 * unit, 22 * unit), Lucide::audioWaveform, 15 * unit,
                      KavrelColor::textSecondary.light());
    if (state != State::idle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state == State::recording ? KavrelColor::redSignal.light() : KavrelColor::textTertiary.light());
        painter.drawEllipse(QRectF(16 * unit, 14 * unit, 6 * unit, 6 * unit));
    }
    painter.end();
    return image;
}

QIcon icon(State state) {
    QIcon icon;
    for (const int pixels : {16, 22, 24, 32, 44, 48, 64}) icon.addPixmap(QPixmap::fromImage(image(state, pixels)));
    return icon;
}

}  // namespace kavrel::TrayGlyph
