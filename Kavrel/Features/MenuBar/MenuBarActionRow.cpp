/*
 * Measures and paints one popover row by hand: a mark on the left, a title beside it, and a
 * rounded highlight behind both. The missing icon is what makes a start row, so sizing and
 * painting both pass `!icon_` to the same format helper and agree on the title's weight.
 */
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>

#include <cmath>

namespace kavrel {

namespace {
KavrelTextFormat titleFormat(bool startRow) {
    const KavrelTextFormat format = KavrelTextFormat::of(KavrelTextStyle::subtext);
    return startRow ? format.withWeight(600) : format;
}
}  // namespace

MenuBarActionRow::MenuBarActionRow(std::optional<Lucide> icon, const QString& title, QWidget* parent)
    : KavrelPressable(parent), icon_(icon) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MenuBarActionRow::sizeHint() const {
    const KavrelTextFormat format = titleFormat(!icon_);
    const double height = std::max(16.0, KavrelTextPainter::lineHeight(format)) + 12;
    return {static_cast<int>(std::ceil(16 + 8 + KavrelTextPainter::width(text(), format) + 16)),
            static_cast<int>(std::ceil(height))};
}

void MenuBarActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row that cannot act now stays in its place, greyed out.
    const bool enabled = isEnabled();
    if (enabled && (hovering() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::pressed.color());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QRectF slot(8, 0, 16, height());
    if (icon_) {
        KavrelIcon::paint(painter, slot, *icon_, 14,
                          (enabled ? KavrelColor::textSecondary : KavrelColor::textTertiary).color());
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush((enabled ? KavrelColor::redSignal : KavrelColor::textTertiary).color());
        painter.drawEllipse(slot.center(), 4, 4);
    }
    // The text starts at 32, after the 8 margin, the 16 slot and a gap of 8, and ends 8 before the
    // right edge. The 40 taken off here matches the 16 + 8 + 16 in sizeHint, so the title fits at
    // the hinted width.
    KavrelTextPainter::drawLine(painter, QRectF(32, 0, width() - 40, height()), text(), titleFormat(!icon_),
                                (enabled ? KavrelColor::textPrimary : KavrelColor::textTertiary).color());
}

}  // namespace kavrel
