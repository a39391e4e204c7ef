/*
 * Turns the model's recording state into a tray picture. The state is reduced to one of three
 * values, and the picture is painted from it in two layers: the mark with its dot, and under it a
 * ring made from the mark's own silhouette. The icon is the same picture painted once for each
 * size. Nothing is kept between calls, so whoever shows the icon decides when it is drawn again.
 */
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"

#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace kavrel::TrayGlyph {

State of(const AppModel& model) {
    if (!model.menuBarShowsRecording()) return State::idle;
    return MenuBarPopoverView::showsPause(model) ? State::paused : State::recording;
}

QImage image(State state, int pixels, std::optional<KavrelScheme> hint) {
    // Laid out on a 22-point square, the size of a tray icon, and drawn at the pixel size asked
    // for so the lines stay sharp.
    const double unit = pixels / 22.0;
    const KavrelScheme tone = hint.value_or(KavrelScheme::dark);
    const KavrelScheme ringTone = tone == KavrelScheme::dark ? KavrelScheme::light : KavrelScheme::dark;
    QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        KavrelIcon::paint(painter, QRectF(0, 0, 16 * unit, 22 * unit), Lucide::audioWaveform, 15 * unit,
                          AppGlyph::waveColor(tone));
        if (state != State::idle) {
            painter.setPen(Qt::NoPen);
            const KavrelColor dot = state == State::recording ? KavrelColor::redSignal : KavrelColor::textSecondary;
            painter.setBrush(tone == KavrelScheme::dark ? dot.dark() : dot.light());
            // The dot sits right of the 16-unit column that holds the wave. At 44 pixels the unit
            // is 2, which makes it a 12-pixel circle with its top left at 32,28.
            painter.drawEllipse(QRectF(16 * unit, 14 * unit, 6 * unit, 6 * unit));
        }
    }

    // The ring: the mark's shape grown by about a point on every side, in the other tone.
    QImage ring(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    {
        QImage shape = mark;
        QPainter tint(&shape);
        // SourceIn keeps the shape's alpha and replaces its colour, so wave and dot become one
        // flat silhouette.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shape.rect(), AppGlyph::waveColor(ringTone));
        tint.end();
        QPainter painter(&ring);
        const double reach = std::max(1.0, unit);
        // At 22 pixels the reach is 1 and 4 copies go round the mark; at 44 it is 2, with 8
        // copies. At 16 the unit is about 0.73, and the lower bound keeps the ring a full pixel
        // wide.
        const int steps = static_cast<int>(std::ceil(reach * 4));
        for (int i = 0; i < steps; ++i) {
            const double angle = 2 * M_PI * i / steps;
            painter.drawImage(QPointF(reach * std::cos(angle), reach * std::sin(angle)), shape);
        }
        painter.drawImage(QPointF(reach / 2, 0), shape);
        painter.drawImage(QPointF(-reach / 2, 0), shape);
        painter.drawImage(QPointF(0, reach / 2), shape);
        painter.drawImage(QPointF(0, -reach / 2), shape);
    }

    QImage image = ring;
    QPainter(&image).drawImage(0, 0, mark);
    return image;
}

QIcon icon(State state, std::optional<KavrelScheme> hint) {
    QIcon icon;
    for (const int pixels : {16, 22, 24, 32, 44, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(image(state, pixels, hint)));
    }
    return icon;
}

}  // namespace kavrel::TrayGlyph
