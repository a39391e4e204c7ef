#include "Kavrel/DesignSystem/KavrelShadowCache.hpp"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace kavrel {
namespace {

using BoxRadii = std::array<int, 3>;

// Three box blurs in a row approximate a Gaussian. At the device's own grid every box has the
// half-width that a Gaussian whose deviation is `sigma` pixels asks.
BoxRadii boxRadii(double sigma) {
    const int r = std::max(1, int(std::lround(std::sqrt(4.0 * sigma * sigma + 1.0))) / 2);
    return {r, r, r};
}

// At a coarser grid a few pixels are a large step of the spread: the boxes get two widths, so
// that together they spread a point as far as `spread` pixels (its deviation).
BoxRadii matchingBoxRadii(double spread) {
    const double ideal = std::sqrt(4.0 * spread * spread + 1.0);  // one width for all three
    int narrow = int(std::floor(ideal));
    if (narrow % 2 == 0) --narrow;
    narrow = std::max(narrow, 1);
    const int wide = narrow + 2;
    // Each box of width w adds (w² - 1) / 12 to the variance; `narrowCount` of them are narrow.
    const double narrowCount =
        (12.0 * spread * spread - 3.0 * (wide * wide - 1)) / double(narrow * narrow - wide * wide);
    const int count = std::clamp(int(std::lround(narrowCount)), 0, 3);
    BoxRadii radii{};
    for (int i = 0; i < 3; ++i) radii[size_t(i)] = std::max(1, (i < count ? narrow : wide) / 2);
    return radii;
}

// The deviation the three boxes spread a point over.
double boxSpread(const BoxRadii& radii) {
    double variance = 0;
    for (const int r : radii) variance += ((2.0 * r + 1) * (2.0 * r + 1) - 1) / 12.0;
    return std::sqrt(variance);
}

// The three box blurs, each across and then down.
void blurAlpha(QImage& image, const BoxRadii& radii) {
    const int w = image.width(), h = image.height();
    std::vector<int> alpha(size_t(w) * h), tmp(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = qAlpha(line[x]);
    }
    auto pass = [&](std::vector<int>& src, std::vector<int>& dst, bool horizontal, int r) {
        const int lines = horizontal ? h : w, length = horizontal ? w : h;
        const int span = 2 * r + 1;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> int& {
                return horizontal ? src[size_t(l) * w + i] : src[size_t(i) * w + l];
            };
            auto out = [&](int i) -> int& {
                return horizontal ? dst[size_t(l) * w + i] : dst[size_t(i) * w + l];
            };
            long sum = 0;
            for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < length) ? at(i) : 0;
            for (int i = 0; i < length; ++i) {
                out(i) = int(sum / span);
                const int add = i + r + 1, drop = i - r;
                if (add < length) sum += at(add);
                if (drop >= 0) sum -= at(drop);
            }
        }
    };
    for (const int r : radii) {
        pass(alpha, tmp, true, r);
        pass(tmp, alpha, false, r);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = alpha[size_t(y) * w + x];
            line[x] = qRgba(0, 0, 0, a);
        }
    }
}

size_t pathHash(const QPainterPath& path) {
    size_t seed = size_t(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        seed = qHashMulti(seed, e.type, std::lround(e.x * 16), std::lround(e.y * 16));
    }
    return seed;
}

// A run shorter than this is not worth three spans.
constexpr int shortestRun = 8;

/// The longest run of equal neighbouring lines, as {first, count}; `equal(i)` tells whether
/// line i equals line i - 1.
template <typename Equal>
std::pair<int, int> longestRun(int lines, Equal equal) {
    int bestFirst = 0, bestCount = 1;
    for (int i = 1, first = 0; i < lines; ++i) {
        if (!equal(i)) {
            first = i;
        } else if (i - first + 1 > bestCount) {
            bestFirst = first;
            bestCount = i - first + 1;
        }
    }
    return {bestFirst, bestCount};
}

}  // namespace

KavrelShadowCache::Tile KavrelShadowCache::make(const QPainterPath& shape, const KavrelShadowLayer& layer, double dpr,
                                                double pad) {
    const QRectF bounds = shape.boundingRect();
    // A wide blur holds no detail a coarser grid would lose: it is made with one pixel for up to
    // a quarter of its deviation, and drawn scaled up.
    const int reduction = std::clamp(int(layer.radius * dpr / 6), 1, 8);
    const double scale = dpr / reduction;  // image pixels per point
    const QSize size(int(std::ceil((bounds.width() + 2 * pad) * scale)), int(std::ceil((bounds.height() + 2 * pad) * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(pad - bounds.left(), pad - bounds.top());
        p.fillPath(shape, Qt::black);
    }
    // At a coarser grid the boxes spread as far as they would at the device's own.
    const double sigma = layer.radius * dpr;
    if (sigma >= 0.5) {
        const BoxRadii own = boxRadii(sigma);
        blurAlpha(image, reduction == 1 ? own : matchingBoxRadii(boxSpread(own) / reduction));
    }
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), layer.color);
    }

    // Along a straight edge every column (or row) is the same: three of the run are kept, the
    // middle one stretched over the rest when drawn, so its neighbours match even when smoothed.
    const int w = image.width(), h = image.height();
    std::vector<char> columnEqual(size_t(std::max(w, 1)), 1);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 1; x < w; ++x) {
            if (line[x] != line[x - 1]) columnEqual[size_t(x)] = 0;
        }
    }
    const auto [columnFirst, columnCount] = longestRun(w, [&](int x) { return columnEqual[size_t(x)] != 0; });
    const auto [rowFirst, rowCount] = longestRun(h, [&](int y) {
        return std::memcmp(image.constScanLine(y), image.constScanLine(y - 1), size_t(w) * sizeof(QRgb)) == 0;
    });
    auto spansOf = [](int length, int first, int count, std::array<Span, 3>& spans) {
        if (count < shortestRun) {
            spans[0] = {0, length, 0, length};
            return 1;
        }
        const int after = first + count - 1;  // the run's last line, drawn one to one
        spans[0] = {0, first + 1, 0, first + 1};
        spans[1] = {first + 1, count - 2, first + 1, 1};
        spans[2] = {after, length - after, first + 2, length - after};
        return 3;
    };
    Tile tile;
    tile.pointsPerPixel = 1.0 / scale;
    tile.columnSpans = spansOf(w, columnFirst, columnCount, tile.columns);
    tile.rowSpans = spansOf(h, rowFirst, rowCount, tile.rows);
    if (tile.columnSpans == 1 && tile.rowSpans == 1) {
        tile.image = image;
        return tile;
    }
    const int keptWidth = tile.columns[tile.columnSpans - 1].image + tile.columns[tile.columnSpans - 1].imageLength;
    const int keptHeight = tile.rows[tile.rowSpans - 1].image + tile.rows[tile.rowSpans - 1].imageLength;
    tile.image = QImage(keptWidth, keptHeight, QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < tile.rowSpans; ++r) {
        const Span& rows = tile.rows[size_t(r)];
        for (int y = 0; y < rows.imageLength; ++y) {
            const QRgb* from = reinterpret_cast<const QRgb*>(image.constScanLine(rows.full + y));
            QRgb* to = reinterpret_cast<QRgb*>(tile.image.scanLine(rows.image + y));
            for (int c = 0; c < tile.columnSpans; ++c) {
                const Span& columns = tile.columns[size_t(c)];
                std::memcpy(to + columns.image, from + columns.full, size_t(columns.imageLength) * sizeof(QRgb));
            }
        }
    }
    return tile;
}

void KavrelShadowCache::paint(QPainter& painter, const QPainterPath& shape, const KavrelShadowLayer& layer) {
    if (shape.isEmpty()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF bounds = shape.boundingRect();
    const double pad = kavrelShadowReach(layer);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(pathHash(shape.translated(-bounds.topLeft())))
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .arg(layer.radius)
                            .arg(layer.color.rgba())
                            .arg(dpr);
    auto found = tiles_.constFind(key);
    if (found == tiles_.constEnd()) {
        if (tiles_.size() > 96) tiles_.clear();
        found = tiles_.insert(key, make(shape, layer, dpr, pad));
    }
    const Tile& tile = *found;
    const QPointF origin(bounds.left() - pad, bounds.top() - pad + layer.y);
    const double unit = tile.pointsPerPixel;
    painter.save();
    // Pieces meet on whole device pixels of the full grid: edges left unsmoothed, so a seam
    // is neither doubled nor left open.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, unit * dpr > 1.0);
    for (int r = 0; r < tile.rowSpans; ++r) {
        const Span& rows = tile.rows[size_t(r)];
        for (int c = 0; c < tile.columnSpans; ++c) {
            const Span& columns = tile.columns[size_t(c)];
            const QRectF target(origin.x() + columns.full * unit, origin.y() + rows.full * unit,
                                columns.fullLength * unit, rows.fullLength * unit);
            const QRectF source(columns.image, rows.image, columns.imageLength, rows.imageLength);
            painter.drawImage(target, tile.image, source);
        }
    }
    painter.restore();
}

qsizetype KavrelShadowCache::bytes() const {
    qsizetype total = 0;
    for (const Tile& tile : tiles_) total += tile.image.sizeInBytes();
    return total;
}

}  // namespace kavrel
