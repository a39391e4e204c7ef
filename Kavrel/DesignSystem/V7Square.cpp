/*
 * Paints a circular badge in two steps: the style decides the disc or dashed ring, then at most
 * one piece of content goes on top. A text takes precedence over a Lucide icon, and that over a
 * system symbol; with none of them the badge stays blank. The filled style also switches the
 * content to the colour meant for an accent background.
 */
#include "Kavrel/DesignSystem/V7Square.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <cmath>

namespace kavrel {

V7Square::V7Square(Style style, double size, std::optional<QString> text, std::optional<QString> systemImage,
                   std::optional<Lucide> lucide, QWidget* parent)
    : QWidget(parent), style_(style), size_(size), text_(std::move(text)), systemImage_(std::move(systemImage)),
      lucide_(lucide) {
    // A fractional diameter rounds the widget up so the circle is not cut off: 31.5 gives a
    // 32-point widget, while the circle is still drawn 31.5 wide.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

std::optional<QString> V7Square::shownLetter() const {
    if (!text_) return std::nullopt;
    // Cutting at a grapheme boundary keeps a base character together with its combining marks, and
    // a surrogate pair whole. An empty text has no next boundary and yields an empty string, which
    // still counts as a letter and so suppresses the icon.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *text_);
    const qsizetype end = finder.toNextBoundary();
    return text_->left(end < 0 ? 0 : end).toUpper();
}

std::optional<Lucide> V7Square::shownIcon() const { return text_ ? std::nullopt : lucide_; }

void V7Square::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, size_, size_);
    painter.setPen(Qt::NoPen);
    switch (style_) {
        case Style::filled: painter.setBrush(KavrelColor::controlAccent.color()); painter.drawEllipse(bounds); break;
        case Style::outlined: painter.setBrush(KavrelColor::grouped.color()); painter.drawEllipse(bounds); break;
        case Style::chip: painter.setBrush(KavrelColor::skeletonHi.color()); painter.drawEllipse(bounds); break;
        case Style::dashed: {
            QPen pen(KavrelColor::hairlineDashed.color(), 1.5);
            // Dash lengths are given in multiples of the pen width, so dividing by 1.5 makes
            // dashes and gaps 4 points long.
            pen.setDashPattern({4 / 1.5, 4 / 1.5});
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // A stroke is centred on its path; moving the path in by half the pen width keeps the
            // ring inside the bounds.
            painter.drawEllipse(bounds.adjusted(0.75, 0.75, -0.75, -0.75));
            painter.setPen(Qt::NoPen);
            break;
        }
    }
    const bool filled = style_ == Style::filled;
    if (auto letter = shownLetter()) {
        KavrelTextPainter::drawLine(painter, bounds, *letter, KavrelTextFormat::inter(13, 600),
                                    (filled ? KavrelColor::textOnAccent : KavrelColor::textPrimary).color(),
                                    Qt::AlignHCenter);
        return;
    }
    const QColor tint = (filled ? KavrelColor::textOnAccent : KavrelColor::textSecondary).color();
    if (lucide_) KavrelIcon::paint(painter, bounds, *lucide_, iconSize(), tint);
    else if (systemImage_) KavrelIcon::paintSystemSymbol(painter, bounds, *systemImage_, 14, tint);
}

}  // namespace kavrel
