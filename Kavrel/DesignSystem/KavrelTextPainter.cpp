/*
 * Measures and draws text, either as one line that is shortened when too long or as wrapped lines
 * with a colour per run. Measuring and drawing share the same case conversion and layout helpers,
 * so a size computed first matches what is painted later. Tabular text takes its own path: it is
 * split into clusters whose measured advances sit in a cache shared by all callers and guarded by
 * a lock.
 */
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace kavrel::KavrelTextPainter {
namespace {

// Tabular text is drawn cluster by cluster with every digit centred in a cell as wide as the
// widest digit, so a changing number never shifts the text around it.
struct TabularCluster {
    QString text;
    double natural = 0;  // its own advance, without tracking
    double advance = 0;  // the room it takes: the cell for a digit, plus tracking
};

struct TabularLayout {
    QFont font;  // without tracking; tracking is added per cluster
    double cell = 0;
    double ascent = 0;
    std::vector<TabularCluster> clusters;
    double width = 0;
};

// A digit with a combining mark is a longer cluster, so it does not count as a digit and keeps its
// own advance.
bool isDigit(const QString& cluster) { return cluster.size() == 1 && cluster.at(0).isDigit(); }

// A running time lays out the same few clusters every second, twice (its size and its paint):
// the font, its digit cell and each cluster's advance are measured once per size and weight.
struct TabularMeasures {
    QFont font;
    double cell = 0;
    double ascent = 0;
    QHash<QString, double> advances;
};

struct TabularMeasuresCache {
    std::mutex lock;
    std::map<std::pair<double, double>, TabularMeasures> bySizeAndWeight;
};

TabularMeasuresCache& tabularMeasuresCache() {
    // Allocated once and never freed, so it stays usable while other static objects are destroyed
    // at exit.
    static auto* cache = new TabularMeasuresCache();
    return *cache;
}

// An animated size (the live indicator folding up) passes through many sizes: the cache keeps
// a few dozen and starts over beyond that.
constexpr std::size_t tabularMeasuresKept = 48;

// Returns a copy of the cached font and measures plus the clusters of `text`, which must already
// be in its final case.
TabularLayout tabularLayout(const QString& text, const KavrelTextFormat& format) {
    TabularMeasuresCache& cache = tabularMeasuresCache();
    // The lock is held to the end because `measures` refers into the map and may gain advances
    // below; a clear by another thread would leave it dangling.
    std::lock_guard guard(cache.lock);
    // Tracking is not in the key, so texts that differ only in tracking share an entry and add
    // their own below.
    const std::pair key{format.size, format.weight};
    auto found = cache.bySizeAndWeight.find(key);
    if (found == cache.bySizeAndWeight.end()) {
        // Only a new key can empty the map: with 48 entries kept, the 49th size and weight clears
        // them and is then stored alone.
        if (cache.bySizeAndWeight.size() >= tabularMeasuresKept) cache.bySizeAndWeight.clear();
        TabularMeasures measures;
        measures.font = KavrelTextFormat::inter(format.size, format.weight, true).font();
        const QFontMetricsF metrics(measures.font);
        // All ten digits are measured up front because the cell must be known before the first one
        // is placed.
        for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
            const double advance = metrics.horizontalAdvance(digit);
            measures.advances.insert(QString(digit), advance);
            measures.cell = std::max(measures.cell, advance);
        }
        measures.ascent = metrics.ascent();
        found = cache.bySizeAndWeight.emplace(key, std::move(measures)).first;
    }
    TabularMeasures& measures = found->second;
    TabularLayout layout;
    layout.font = measures.font;
    layout.cell = measures.cell;
    layout.ascent = measures.ascent;
    // Grapheme boundaries keep a base character with its combining marks, and a surrogate pair
    // whole, so neither is drawn in pieces.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString cluster = text.mid(start, end - start);
        auto advance = measures.advances.constFind(cluster);
        // Other clusters, such as a colon, are measured when first met and then kept with this
        // size and weight.
        if (advance == measures.advances.constEnd())
            advance = measures.advances.insert(cluster, QFontMetricsF(measures.font).horizontalAdvance(cluster));
        // With a cell of 10, a "1" that is 6 wide and tracking of 0.5, the room is 10.5, so "11"
        // is 21 wide, as is any other pair of digits from 0 to 9.
        const double room = (isDigit(cluster) ? layout.cell : *advance) + format.tracking;
        layout.clusters.push_back({cluster, *advance, room});
        layout.width += room;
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
        // The width decides where the line breaks, so it has to be set before the line's height is
        // read.
        line.setLineWidth(width);
        if (!first) y += extra;
        line.setPosition(QPointF(0, y));
        // A line taller than the format's own height, for instance through a fallback font, pushes
        // the next one down instead of overlapping it.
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

// The case is applied before measuring because upper-case letters have other advances.
double width(const QString& raw, const KavrelTextFormat& format) {
    const QString text = format.cased(raw);
    if (format.tabular) return tabularLayout(text, format).width;
    return QFontMetricsF(format.font()).horizontalAdvance(text);
}

double wrappedHeight(const std::vector<KavrelTextRun>& runs, const KavrelTextFormat& format, double width) {
    const QString text = format.cased(joined(runs));
    // Empty text still takes one line, so a label does not collapse when its text is cleared.
    if (text.isEmpty()) return lineHeight(format);
    QTextLayout layout(text, format.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double height = 0;
    // A width of zero or less is raised to 1, so the text still breaks into lines and gets a
    // height.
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
        // Half a point of slack keeps rounding from rejecting a rectangle sized from width().
        // Tabular text that still does not fit leaves this branch and is shortened below as
        // ordinary text, without digit cells.
        if (layout.width <= rect.width() + 0.5) {
            painter.setFont(layout.font);
            double x = rect.left();
            if (alignment & Qt::AlignHCenter) x += (rect.width() - layout.width) / 2;
            else if (alignment & Qt::AlignRight) x += rect.width() - layout.width;
            // The line's height is centred in the rectangle and the ascent leads down to the
            // baseline: in a rectangle 30 high, a height of 20 and an ascent of 15 put it 20 below
            // the top.
            const double baseline = rect.top() + (rect.height() - height) / 2 + layout.ascent;
            for (const TabularCluster& cluster : layout.clusters) {
                double drawX = x;
                // Half the spare room goes before the digit: one 6 wide in a cell of 10 is drawn 2
                // further right. The pen position still moves on by the full room, so the next
                // cluster is unaffected.
                if (isDigit(cluster.text)) drawX += (layout.cell - cluster.natural) / 2;
                painter.drawText(QPointF(drawX, baseline), cluster.text);
                x += cluster.advance;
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
    // The shortened text is measured again so that centring and right alignment use what is really
    // drawn.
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
    // Only the horizontal part is used; the first line starts at the top of `rect` whatever the
    // vertical flags say.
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
        // The text is not empty here, so there is a first run to take the colour from.
        range.format.setForeground(runs.front().color.color());
        formats.append(range);
    }
    // Ranges follow one another without gaps: runs of 2 and 3 characters colour positions 0 to 1
    // and 2 to 4. When the lengths differ, the loop gets an empty list and the single range above
    // stands.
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
    // Wrap mode, minimum width and spacing match wrappedHeight(), so a rectangle of the height it
    // returns holds every line. A shorter one does not clip here; the remaining lines are drawn
    // below it.
    layoutLines(layout, std::max(1.0, rect.width()), lineHeight(format), format.lineSpacing, height);
    painter.save();
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

}  // namespace kavrel::KavrelTextPainter
