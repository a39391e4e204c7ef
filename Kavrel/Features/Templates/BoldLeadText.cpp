/*
 * Draws one string whose leading part is bold, either wrapped over several lines or kept on one
 * line that ends in an ellipsis when it is too long. The size queries and the wrapped painting
 * share layOut, so the height reported for a width belongs to the same line breaks that are drawn
 * at that width. The one-line form paints its two parts separately, each shortened with its own
 * font metrics.
 */
#include "Kavrel/Features/Templates/BoldLeadText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace kavrel {

BoldLeadText::BoldLeadText(const QString& lead, const QString& rest, KavrelTextStyle style, KavrelColor color,
                           bool wraps, QWidget* parent)
    : QWidget(parent), lead_(lead), rest_(rest), format_(KavrelTextFormat::of(style)), color_(color), wraps_(wraps) {
    setAccessibleName(text());
    if (!wraps_) setToolTip(text());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(wraps_);
    setSizePolicy(policy);
}

// The caller's layout keeps its lines afterwards, ready to be measured or drawn. Each line adds
// its height plus the spacing, and the spacing after the last one is taken off again: two lines of
// 18 with a spacing of 4 give 18 + 4 + 18 = 40.
double BoldLeadText::layOut(QTextLayout& layout, double width) const {
    layout.setText(text());
    layout.setFont(format_.font());
    QTextCharFormat bold;
    bold.setFont(format_.withWeight(700).font());
    layout.setFormats({QTextLayout::FormatRange{0, int(lead_.size()), bold}});
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + format_.lineSpacing;
    }
    layout.endLayout();
    return layout.lineCount() > 0 ? y - format_.lineSpacing : 0;
}

QSize BoldLeadText::sizeHint() const {
    QTextLayout layout;
    // Wide enough for ordinary text to stay on one line, so maximumWidth is the unwrapped width.
    const double height = layOut(layout, 1e6);
    return QSize(int(std::ceil(layout.maximumWidth())), int(std::ceil(height)));
}

QSize BoldLeadText::minimumSizeHint() const {
    // One line: the height a narrower width needs comes from height for width.
    const QSize natural = sizeHint();
    // A natural width of 300 gives 40, one of 25 stays 25.
    return QSize(std::min(natural.width(), 40), natural.height());
}

int BoldLeadText::heightForWidth(int width) const {
    QTextLayout layout;
    return int(std::ceil(layOut(layout, std::max(width, 1))));
}

void BoldLeadText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color_.color());
    if (!wraps_) {
        const QFont bold = format_.withWeight(700).font();
        const QFont regular = format_.font();
        const QFontMetricsF boldMetrics(bold);
        const QString lead = QFontMetricsF(bold).elidedText(lead_, Qt::ElideRight, width());
        const double leadWidth = boldMetrics.horizontalAdvance(lead);
        // Both parts share the bold font's baseline, so they line up.
        const double baseline = boldMetrics.ascent();
        painter.setFont(bold);
        painter.drawText(QPointF(0, baseline), lead);
        // The rest follows only an uncut lead, otherwise it would come after the ellipsis.
        if (lead == lead_) {
            painter.setFont(regular);
            painter.drawText(QPointF(leadWidth, baseline),
                             QFontMetricsF(regular).elidedText(rest_, Qt::ElideRight, width() - leadWidth));
        }
        return;
    }
    QTextLayout layout;
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

}  // namespace kavrel
