/*
 * Draws a sidebar row as a button and measures itself from the same figures it paints with. The
 * selected state is a flag that a click leaves alone: the click runs the action, and the row looks
 * selected only after setSelected. Selection takes precedence over the hover tint in the
 * background.
 */
#include "Kavrel/DesignSystem/V7NavRow.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {
KavrelTextFormat titleFormat() { return KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600); }
}  // namespace

V7NavRow::V7NavRow(const QString& title, const QString& icon, bool isSelected, std::optional<Lucide> lucide,
                   bool external, std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent), title_(title), icon_(icon), selected_(isSelected), lucide_(lucide), external_(external) {
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty std::function would throw when called, so the connection is made only for a real
    // action.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void V7NavRow::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QSize V7NavRow::sizeHint() const {
    // Left inset, icon column, gap, title and right inset: 52 points plus the title. The arrow
    // adds its own 14 and a gap of 10. paintEvent repeats these numbers, so keep them in step.
    double w = 12 + 18 + 10 + KavrelTextPainter::width(title_, titleFormat()) + 12;
    if (external_) w += 10 + 14;
    const double h = std::max(36.0, 16 + KavrelTextPainter::lineHeight(titleFormat()));
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// Leaves 24 points for the title, 76 in all, so a narrow sidebar can squeeze the row below its
// full title width.
QSize V7NavRow::minimumSizeHint() const { return QSize(12 + 18 + 10 + 24 + 12, sizeHint().height()); }

QPainterPath V7NavRow::hitShape() const { return KavrelShapes::continuousRect(rect(), 16); }

void V7NavRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = KavrelShapes::continuousRect(rect(), 16);
    if (selected_) {
        painter.fillPath(shape, KavrelColor::selected.color());
    } else if (hoverAmount() > 0) {
        painter.fillPath(shape, hoverTint(KavrelColor::pressed));
    }

    const QRectF content = QRectF(rect()).adjusted(12, 8, -12, -8);
    const QColor iconColor = (selected_ ? KavrelColor::textPrimary : KavrelColor::textSecondary).color();
    const QRectF iconColumn(content.left(), content.top(), 18, content.height());
    // A Lucide icon wins over the named symbol, which is drawn only when no Lucide value was
    // given.
    if (lucide_) KavrelIcon::paint(painter, iconColumn, *lucide_, 16, iconColor);
    else KavrelIcon::paintSystemSymbol(painter, iconColumn, icon_, 13, iconColor);

    double right = content.right();
    if (external_) {
        const QRectF arrow(right - 14, content.top(), 14, content.height());
        KavrelIcon::paint(painter, arrow, Lucide::arrowUpRight, 14, KavrelColor::textTertiary.color());
        right -= 14 + 10;
    }
    // In a row 200 wide the content runs from 12 to 188 and the title starts at 40, which leaves
    // it 148 points, or 124 with the arrow. The max keeps the width from going negative in a very
    // narrow row.
    const QRectF titleRect(iconColumn.right() + 10, content.top(), std::max(0.0, right - iconColumn.right() - 10),
                           content.height());
    KavrelTextPainter::drawLine(painter, titleRect, title_, titleFormat(), KavrelColor::textPrimary.color());
}

}  // namespace kavrel
