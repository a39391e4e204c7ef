#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCache.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace kavrel;

namespace {

// Room around the shape for the whole blur, twice over: every pass of the blur stays inside.
int marginFor(const KavrelShadowLayer& layer) { return int(std::ceil(2 * kavrelShadowReach(layer) + layer.y)); }

QSize canvasFor(const QPainterPath& shape, const KavrelShadowLayer& layer, double dpr) {
    const QRectF bounds = shape.boundingRect();
    return QSize(int(std::ceil((bounds.right() + marginFor(layer)) * dpr)),
                 int(std::ceil((bounds.bottom() + marginFor(layer)) * dpr)));
}

QImage blank(QSize size, double dpr) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    return image;
}

// What a shadow is: the shape's coverage at full resolution, moved down by the offset, under
// three box blurs that stand for a Gaussian of the layer's radius (deviation), each box as wide
// as the Gaussian's deviation asks.
std::vector<double> expectedAlpha(const QPainterPath& shape, const KavrelShadowLayer& layer, double dpr, QSize size) {
    QImage mask = blank(size, dpr);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape.translated(0, layer.y), Qt::black);
    }
    const int w = size.width(), h = size.height();
    std::vector<double> alpha(size_t(w) * h), pass(size_t(w) * h, 0.0);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = qAlpha(line[x]);
    }
    const double sigma = layer.radius * dpr;
    const int r = std::max(1, int(std::lround(std::sqrt(4 * sigma * sigma + 1))) / 2);
    auto box = [&](const std::vector<double>& from, std::vector<double>& to, bool horizontal) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int i = -r; i <= r; ++i) {
                    const int u = horizontal ? x + i : x, v = horizontal ? y : y + i;
                    if (u >= 0 && u < w && v >= 0 && v < h) sum += from[size_t(v) * w + u];
                }
                to[size_t(y) * w + x] = sum / (2 * r + 1);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        box(alpha, pass, true);
        box(pass, alpha, false);
    }
    return alpha;
}

struct ShadowCase {
    const char* name;
    QPainterPath shape;
    double radius, y, dpr;
};

}  // namespace

// The images are kept small (a wide blur at a coarser grid, straight edges stretched from a
// few pixels), yet what is drawn is the shape's blur: no seam, gap or shifted piece, at any
// pixel ratio.
TEST(KavrelShadowCacheTest, DrawsTheBlurOfTheShapeFromASmallImage) {
    const ShadowCase cases[] = {
        {"dialog card, wide blur", KavrelShapes::continuousRect(QRectF(40, 40, 384, 293), 32), 30, 28, 1},
        {"dialog card, close blur", KavrelShapes::continuousRect(QRectF(40, 40, 384, 293), 32), 4, 4, 1},
        {"dialog card at a fractional place, twice the pixels", KavrelShapes::continuousRect(QRectF(40.5, 40.25, 384, 293), 32),
         30, 28, 2},
        {"card at one and a half", KavrelShapes::continuousRect(QRectF(20, 20, 300, 120), 16), 5, 4, 1.5},
        {"capsule button", KavrelShapes::capsule(QRectF(10, 10, 160, 36)), 1, 1, 1},
        {"circle, middle blur", KavrelShapes::circle(QRectF(10, 10, 72, 72)), 14, 12, 1},
    };
    for (const ShadowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KavrelShadowLayer layer{QColor(0, 0, 0), c.radius, c.y};
        const QPainterPath shape = c.shape.translated(marginFor(layer), marginFor(layer));
        const QSize size = canvasFor(shape, layer, c.dpr);
        KavrelShadowCache cache;
        QImage drawn = blank(size, c.dpr);
        {
            QPainter painter(&drawn);
            cache.paint(painter, shape, layer);
        }
        const std::vector<double> expected = expectedAlpha(shape, layer, c.dpr, size);
        double worst = 0;
        QPoint worstAt;
        for (int y = 0; y < size.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const double difference = std::abs(qAlpha(line[x]) - expected[size_t(y) * size.width() + x]);
                if (difference > worst) {
                    worst = difference;
                    worstAt = QPoint(x, y);
                }
            }
        }
        // The coarser grid's boxes stand for the device's: a few levels of 255 apart at most.
        EXPECT_LE(worst, 7.0) << "at " << worstAt.x() << "," << worstAt.y();
        // The whole blurred image would take `fullBytes`; a wide shape keeps a fraction of it.
        const double fullBytes = (c.shape.boundingRect().width() + 2 * kavrelShadowReach(layer)) *
                                 (c.shape.boundingRect().height() + 2 * kavrelShadowReach(layer)) * c.dpr * c.dpr * 4;
        if (c.shape.boundingRect().width() >= 300) {
            EXPECT_LT(double(cache.bytes()), fullBytes / 4);
        }
    }
}
