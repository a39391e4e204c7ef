/*
 * Draws a button as bare text and keeps its size, accessible name and painting in step with the
 * title.
 */
#include "Kavrel/Features/Settings/SettingsLinkButton.hpp"

#include <QFontMetrics>
#include <QPainter>

namespace kavrel {

SettingsLinkButton::SettingsLinkButton(const QString& title, KavrelTextFormat format, KavrelColor color,
                                       QWidget* parent)
    : KavrelPressable(parent), format_(format), color_(color) {
    setTitle(title);
    setFont(format_.font());
    setCursor(Qt::PointingHandCursor);
}

// A new title can change the width, so the layout is told as well as the painter.
void SettingsLinkButton::setTitle(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

void SettingsLinkButton::setColor(KavrelColor color) {
    color_ = color;
    update();
}

// Measures the cased text, the same string paintEvent draws, since a change of case can change the
// width.
QSize SettingsLinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(format_.cased(text())) + 2, metrics.height() + 8};
}

void SettingsLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor colour = color_.color();
    // Scales the colour's own alpha, so 1.0 becomes 0.7 and 0.5 becomes 0.35.
    if (isEnabled() && (hovering() || isDown())) colour.setAlphaF(colour.alphaF() * 0.7);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, format_.cased(text()));
}

}  // namespace kavrel
