#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace kavrel::KavrelTextPainter {
namespace {

// Tabular text is drawn cluster by cluster with every digit centred in a cell as wide as the
// widest digit, so a changing number never shifts the text around it.
struct TabularLayout {
    QFont font;  // without tracking; tracking is added per cluster
    double cell = 0;
    std::vector<std::pair<QString, double>> clusters;  // text and its advance
    double width = 0;
};

bool isDigit(const QString& cluster) { return cluster.size() == 1 && cluster.at(0).isDigit(); }

TabularLayout tabularLayout(const QString& text, const KavrelTextFormat& format) {
    TabularLayout layout;
    layout.font = KavrelTextFormat::inter(format.size, format.weight, format.tabular).font();
    const QFontMetricsF metrics(layout.font);
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
        layout.cell = std::max(layout.cell, metrics.horizontalAdvance(digit));
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString cluster = text.mid(start, end - start);
        const double advance = (isDigit(cluster) ? layout.cell : metrics.horizontalAdvance(cluster)) + format.tracking;
        layout.clusters.emplace_back(cluster, advance);
        layout.width += advance;
        start = end;
    }
    return layout;
}

void layoutLines(QTextLayout& layout, double width, double lineHeightValue, double extra, double& height) {
    layout.beginLayout();
    double y = 0;
    bool first = true;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (!first) y += extra;
        line.setPosition(QPointF(0, y));
        y += std::max(lineHeightValue, line.height());
        first = false;
    }
    layout.endLayout();
    height = y;
}

QString joined(const std::vector<KavrelTextRun>& runs) {
    QString text;
    for (const KavrelTextRun& run : runs) text += run.text;
    return text;
}

}  // namespace

double lineHeight(const KavrelTextFormat& format) { return QFontMetricsF(format.font()).height(); }

double width(const QString& raw, const KavrelTextFormat& format) {
    const QString text = format.cased(raw);
    if (format.tabular) return tabularLayout(text, format).width;
    return QFontMetricsF(format.font()).horizontalAdvance(text);
}

double wrappedHeight(const std::vector<KavrelTextRun>& runs, const KavrelTextFormat& format, double width) {
    const QString text = format.cased(joined(runs));
    if (text.isEmpty()) return lineHeight(format);
    QTextLayout layout(text, format.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double height = 0;
    layoutLines(layout, std::max(1.0, width), lineHeight(format), format.lineSpacing, height);
    return height;
}

void drawLine(QPainter& painter, const QRectF& rect, const QString& raw, const KavrelTextFormat& format,
              const QColor& color, Qt::Alignment alignment) {
    const QString text = format.cased(raw);
    if (text.isEmpty()) return;
    painter.save();
    painter.setPen(color);
    const double height = lineHeight(format);
    if (format.tabular) {
        const TabularLayout layout = tabularLayout(text, format);
        if (layout.width <= rect.width() + 0.5) {
            painter.setFont(layout.font);
            const QFontMetricsF metrics(layout.font);
            double x = rect.left();
            if (alignment & Qt::AlignHCenter) x += (rect.width() - layout.width) / 2;
            else if (alignment & Qt::AlignRight) x += rect.width() - layout.width;
            const double baseline = rect.top() + (rect.height() - height) / 2 + metrics.ascent();
            for (const auto& [cluster, advance] : layout.clusters) {
                double drawX = x;
                if (isDigit(cluster)) drawX += (layout.cell - metrics.horizontalAdvance(cluster)) / 2;
                painter.drawText(QPointF(drawX, baseline), cluster);
                x += advance;
            }
            painter.restore();
            return;
        }
    }
    const QFont font = format.font();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.horizontalAdvance(text) <= rect.width() + 0.5
                              ? text
                              : metrics.elidedText(text, Qt::ElideRight, rect.width());
    const double textWidth = metrics.horizontalAdvance(shown);
    double x = rect.left();
    if (alignment & Qt::AlignHCenter) x += (rect.width() - textWidth) / 2;
    else if (alignment & Qt::AlignRight) x += rect.width() - textWidth;
    const double baseline = rect.top() + (rect.height() - height) / 2 + metrics.ascent();
    painter.drawText(QPointF(x, baseline), shown);
    painter.restore();
}

void drawWrapped(QPainter& painter, const QRectF& rect, const std::vector<KavrelTextRun>& runs,
                 const KavrelTextFormat& format, Qt::Alignment alignment) {
    const QString text = format.cased(joined(runs));
    if (text.isEmpty()) return;
    QTextLayout layout(text, format.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    // Upper-casing can change the length (ß to SS); the runs then no longer line up, so the
    // whole text takes the first run's colour.
    const bool runsFit = text.size() == joined(runs).size();
    if (!runsFit) {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(text.size());
        range.format.setForeground(runs.front().color.color());
        formats.append(range);
    }
    for (const KavrelTextRun& run : runsFit ? runs : std::vector<KavrelTextRun>{}) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = int(run.text.size());
        range.format.setForeground(run.color.color());
        formats.append(range);
        start += int(run.text.size());
    }
    layout.setFormats(formats);
    double height = 0;
    layoutLines(layout, std::max(1.0, rect.width()), lineHeight(format), format.lineSpacing, height);
    painter.save();
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

}  // namespace kavrel::KavrelTextPainter
