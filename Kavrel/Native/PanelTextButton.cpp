/*
 * Draws a press button that shows either a line of text or an icon, depending on which constructor
 * made it. icon_ is the switch: when it is set, sizeHint and paintEvent use the fixed frame and
 * the icon and return before the text format or padding is needed; otherwise the size is measured
 * from the text.
 */
#include "Kavrel/Native/PanelTextButton.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>

#include <cmath>

namespace kavrel {

PanelTextButton::PanelTextButton(const QString& text, KavrelTextStyle style, KavrelColor color, QMargins padding,
                                 bool underlined, QWidget* parent)
    : KavrelPressable(parent), format_(KavrelTextFormat::of(style)), color_(color), padding_(padding),
      underlined_(underlined) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

PanelTextButton::PanelTextButton(Lucide icon, double iconSize, KavrelColor color, QSize frame,
                                 const QString& accessibleName, QWidget* parent)
    : KavrelPressable(parent), color_(color), icon_(icon), iconSize_(iconSize), frame_(frame) {
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Qt guesses whether a tooltip is rich text, so the qt tag settles it; escaped characters could
// otherwise show as entities.
void PanelTextButton::setPlainToolTip(const QString& text) {
    // Rich text with the name escaped: a name that looks like markup is shown as written.
    setToolTip(QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"));
}

QSize PanelTextButton::sizeHint() const {
    if (icon_) {
        return frame_;
    }
    const double width = KavrelTextPainter::width(text(), format_) + padding_.left() + padding_.right();
    const double height = KavrelTextPainter::lineHeight(format_) + padding_.top() + padding_.bottom();
    // Rounded up so that a fraction is not cut off: a width of 40.2 needs 41 pixels.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void PanelTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is painted, so the icon, the text and the underline all fade while
    // pressed.
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    const QColor color = color_.color();
    if (icon_) {
        KavrelIcon::paint(painter, QRectF(rect()), *icon_, iconSize_, color);
        return;
    }
    const QRectF area = QRectF(rect()).marginsRemoved(QMarginsF(padding_));
    KavrelTextPainter::drawLine(painter, area, text(), format_, color, Qt::AlignLeft);
    if (underlined_) {
        // The line ends with the text, or at the edge of the area when the text is wider.
        const double textWidth = std::min(area.width(), KavrelTextPainter::width(text(), format_));
        // Sits 1.5 above the bottom of a line centred in the area: with centre 14 and line height
        // 20 it lands at 22.5.
        const double baseline = area.center().y() + KavrelTextPainter::lineHeight(format_) / 2 - 1.5;
        painter.setPen(QPen(color, 1));
        painter.drawLine(QPointF(area.left(), baseline), QPointF(area.left() + textWidth, baseline));
    }
}

}  // namespace kavrel
