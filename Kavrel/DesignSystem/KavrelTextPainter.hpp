#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace kavrel {

/// A piece of text in one colour; a text made of several runs is one line of type whose parts
/// differ only in colour (a heading with a red full stop).
struct KavrelTextRun {
    QString text;
    KavrelColor color;
};

/// Sets text the way the type scale says: Inter at the format's size and weight, tracking, extra
/// line spacing, upper case for `micro`, and digits in fixed-width cells when the format is
/// tabular. Text is always plain: nothing in it is read as markup.
namespace KavrelTextPainter {

/// Height of one line of the format, without the extra line spacing.
double lineHeight(const KavrelTextFormat& format);
/// Width of `text` on one line.
double width(const QString& text, const KavrelTextFormat& format);
/// Height of the runs wrapped into `width` (one line when `width` is unbounded).
double wrappedHeight(const std::vector<KavrelTextRun>& runs, const KavrelTextFormat& format, double width);

/// Draws one line, vertically centred in `rect`, aligned horizontally by `alignment`; when it
/// does not fit it is truncated at the end with an ellipsis.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const KavrelTextFormat& format,
              const QColor& color, Qt::Alignment alignment = Qt::AlignLeft);
/// Draws the runs wrapped into `rect`'s width from its top.
void drawWrapped(QPainter& painter, const QRectF& rect, const std::vector<KavrelTextRun>& runs,
                 const KavrelTextFormat& format, Qt::Alignment alignment = Qt::AlignLeft);

}  // namespace KavrelTextPainter

}  // namespace kavrel
