/*
 * Paints up to two characters of a text, upper-cased, on a filled disc. The constructor fixes the
 * widget's size and hands the whole text to assistive technology as its name; each paint then cuts
 * the initials afresh and picks disc and text colours by the inverted flag.
 */
#include "Kavrel/DesignSystem/InitialSquare.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <cmath>

namespace kavrel {
namespace {

// The first `count` user-perceived characters.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // `end` moves only on a boundary that was found, so a shorter text comes back whole: "A" with
    // a count of 2 gives "A", and an empty text stays empty.
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        end = next;
    }
    return text.left(end);
}

}  // namespace

InitialSquare::InitialSquare(const QString& text, double size, bool inverted, QWidget* parent)
    : QWidget(parent), text_(text), size_(size), inverted_(inverted) {
    // Rounded up so a fractional disc is not cut off: a size of 22.5 gives a widget of 23 by 23.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(text);
}

// Cut first, then upper-cased: a letter whose capital form is longer, such as "ß", can show more
// than two characters.
QString InitialSquare::shownText() const { return firstCharacters(text_, 2).toUpper(); }

void InitialSquare::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((inverted_ ? KavrelColor::controlAccent : KavrelColor::grouped).color());
    painter.drawEllipse(QRectF(0, 0, size_, size_));
    KavrelTextPainter::drawLine(painter, QRectF(0, 0, size_, size_), shownText(), KavrelTextFormat::inter(size_ * 0.38, 600),
                                (inverted_ ? KavrelColor::textOnAccent : KavrelColor::textPrimary).color(),
                                Qt::AlignHCenter);
}

}  // namespace kavrel
