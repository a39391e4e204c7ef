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

/// Sets text the way the type scale says: Inter at the spec's size and weight, tracking, extra
/// line spacing, upper case for `micro`, and digits in fixed-width cells when the spec is
/// tabular. Text is always plain: nothing in it is read as markup.
namespace KavrelTextPainter {

/// Height of one line of the spec, without the extra line spacing.
double lineHeight(const KavrelTextSpec& spec);
/// Width of `text` on one line.
double width(const QString& text, const KavrelTextSpec& spec);
/// Height of the runs wrapped into `width` (one line when `width` is unbounded).
double wrappedHeight(const std::vector<KavrelTextRun>& runs, const KavrelTextSpec& spec, double width);

/// Draws one line, vertically centred in `rect`, aligned horizontally by `alignment`; when it
/// does not fit it is truncated at the end with an ellipsis.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const KavrelTextSpec& spec,
              const QColor& color, Qt::Alignment alignment = Qt::AlignLeft);
/// Draws the runs wrapped into `rect`'s width from its top.
void drawWrapped(QPainter& painter, const QRectF& rect, const std::vector<KavrelTextRun>& runs,
                 const KavrelTextSpec& spec, Qt::Alignment alignment = Qt::AlignLeft);

}  // namespace KavrelTextPainter

}  // namespace kavrel
