/*
 * Measures and paints one line of text with an optional icon before it. sizeHint and paintEvent
 * count the same parts (padding, icon, gap, text), so a change to one needs the same change in the
 * other, or the text no longer fits its area. The setters store their value and ask for a new
 * layout.
 */
#include "Kavrel/Features/Team/TeamPlainButton.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace kavrel {

namespace {
constexpr double iconGap = 4;
}

TeamPlainButton::TeamPlainButton(const QString& text, KavrelTextFormat format, KavrelColor color,
                                 std::optional<Lucide> icon, double iconSize, QWidget* parent)
    : KavrelPressable(parent), text_(text), format_(format), color_(color), icon_(icon), iconSize_(iconSize) {
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TeamPlainButton::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TeamPlainButton::setFormat(const KavrelTextFormat& format) {
    format_ = format;
    updateGeometry();
    update();
}

void TeamPlainButton::setPadding(double horizontal, double vertical) {
    padX_ = horizontal;
    padY_ = vertical;
    updateGeometry();
}

QSize TeamPlainButton::sizeHint() const {
    double width = std::ceil(KavrelTextPainter::width(text_, format_));
    double height = KavrelTextPainter::lineHeight(format_);
    if (icon_) {
        width += iconSize_ + iconGap;
        height = std::max(height, iconSize_);
    }
    // A text 49.3 wide counts as 50; with a 12 wide icon, the gap of 4 and a horizontal padding of
    // 8 the button is 50 + 12 + 4 + 16 = 82 wide.
    return {int(std::ceil(width + 2 * padX_)), int(std::ceil(height + 2 * padY_))};
}

void TeamPlainButton::changeEvent(QEvent* event) {
    KavrelPressable::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void TeamPlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter, so icon and text fade together. Disabled is tested first and wins over
    // pressed.
    if (!isEnabled()) painter.setOpacity(0.45);
    else if (isDown()) painter.setOpacity(0.7);
    const QColor ink = color_.color();
    QRectF area = QRectF(rect()).adjusted(padX_, padY_, -padX_, -padY_);
    if (icon_) {
        KavrelIcon::paint(painter, QRectF(area.left(), area.top(), iconSize_, area.height()), *icon_, iconSize_, ink);
        area.setLeft(area.left() + iconSize_ + iconGap);
    }
    KavrelTextPainter::drawLine(painter, area, text_, format_, ink);
}

}  // namespace kavrel
