/*
 * Draws one line of text inside a fixed-size capsule. The size hint measures with the same text
 * format that the painting uses, so the room reserved fits the text drawn.
 */
#include "Kavrel/DesignSystem/PillTag.hpp"

#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {
KavrelTextFormat tagFormat() { return KavrelTextFormat::inter(11, 700); }
}  // namespace

PillTag::PillTag(const QString& text, KavrelColor color, bool filled, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), filled_(filled) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize PillTag::sizeHint() const {
    // The 12 is the 6-point inset that paintEvent takes from each side. A text 30.4 wide gives
    // 42.4, which is rounded up to 43 below, because rounding down would leave the text less room
    // than it measures.
    const double w = std::max(20.0, KavrelTextPainter::width(text_, tagFormat()) + 12);
    const double h = std::max(20.0, KavrelTextPainter::lineHeight(tagFormat()) + 4);
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void PillTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (filled_) painter.fillPath(KavrelShapes::capsule(bounds), color_.color());
    else KavrelShapes::strokeInsideCapsule(painter, bounds, 1, KavrelColor::borderControl.color());
    KavrelTextPainter::drawLine(painter, bounds.adjusted(6, 0, -6, 0), text_, tagFormat(),
                                (filled_ ? KavrelColor::textOnAccent : KavrelColor::textSecondary).color(),
                                Qt::AlignHCenter);
}

}  // namespace kavrel
