/*
 * Measures and paints a chip directly, without child widgets. The size hint and the painting each
 * hold the same numbers (8 at the sides, 4 above and below, a 14-point icon, a gap of 6), so a
 * change to one has to be made in the other.
 */
#include "Kavrel/DesignSystem/KavrelMetaChip.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {
KavrelTextFormat chipFormat() { return KavrelTextFormat::of(KavrelTextStyle::caption); }
}  // namespace

KavrelMetaChip::KavrelMetaChip(const QString& text, std::optional<Lucide> icon, QWidget* parent)
    : QWidget(parent), text_(text), icon_(icon) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Painted text is not exposed to screen readers by itself, hence the name.
    setAccessibleName(text);
}

QSize KavrelMetaChip::sizeHint() const {
    // With an icon, a text 40.3 wide gives 16 + 40.3 + 20 = 76.3, rounded up to 77 so the text
    // keeps its full width.
    double w = 16 + KavrelTextPainter::width(text_, chipFormat());
    if (icon_) w += 14 + 6;
    const double h = 8 + std::max(14.0, KavrelTextPainter::lineHeight(chipFormat()));
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void KavrelMetaChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KavrelShapes::continuousRect(rect(), 8), KavrelColor::grouped.color());
    QRectF content = QRectF(rect()).adjusted(8, 4, -8, -4);
    const QColor color = KavrelColor::textSecondary.color();
    if (icon_) {
        KavrelIcon::paint(painter, QRectF(content.left(), content.top(), 14, content.height()), *icon_, 14, color);
        content.setLeft(content.left() + 14 + 6);
    }
    KavrelTextPainter::drawLine(painter, content, text_, chipFormat(), color);
}

}  // namespace kavrel
