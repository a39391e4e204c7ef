#include "Kavrel/DesignSystem/KavrelShadow.hpp"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel {
namespace {

QColor ink(double opacity) {
    QColor c(0x20, 0x1E, 0x1B);
    c.setAlphaF(float(opacity));
    return c;
}

QColor black(double opacity) {
    QColor c(0, 0, 0);
    c.setAlphaF(float(opacity));
    return c;
}

// The blur reaches this many radii beyond the shape.
constexpr double blurReach = 2.5;

// Three box blurs in a row approximate a Gaussian whose deviation is `sigma` (in pixels).
void blurAlpha(QImage& image, double sigma) {
    if (sigma < 0.5) return;
    const int w = image.width(), h = image.height();
    const int boxWidth = int(std::lround(std::sqrt(4.0 * sigma * sigma + 1.0)));
    const int r = std::max(1, boxWidth / 2);
    std::vector<int> alpha(size_t(w) * h), tmp(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) alpha[size_t(y) * w + x] = qAlpha(line[x]);
    }
    auto pass = [&](std::vector<int>& src, std::vector<int>& dst, bool horizontal) {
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
    for (int i = 0; i < 3; ++i) {
        pass(alpha, tmp, true);
        pass(tmp, alpha, false);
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

QImage shadowImage(const QPainterPath& shape, const KavrelShadowLayer& layer, double dpr, QPointF& origin) {
    const QRectF bounds = shape.boundingRect();
    const double pad = std::ceil(layer.radius * blurReach) + 1;
    origin = QPointF(bounds.left() - pad, bounds.top() - pad + layer.y);

    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(pathHash(shape.translated(-bounds.topLeft())))
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .arg(layer.radius)
                            .arg(layer.color.rgba())
                            .arg(dpr)
                            .arg(pad);
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;

    const QSize size(int(std::ceil((bounds.width() + 2 * pad) * dpr)), int(std::ceil((bounds.height() + 2 * pad) * dpr)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(pad - bounds.left(), pad - bounds.top());
        p.fillPath(shape, Qt::black);
    }
    blurAlpha(image, layer.radius * dpr);
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), layer.color);
    }
    image.setDevicePixelRatio(dpr);
    if (cache.size() > 96) cache.clear();
    cache.insert(key, image);
    return image;
}

}  // namespace

std::array<KavrelShadowLayer, 2> kavrelShadowLayers(KavrelShadow tier, KavrelScheme scheme) {
    const bool dark = scheme == KavrelScheme::dark;
    switch (tier) {
        case KavrelShadow::e1:
            return dark ? std::array{KavrelShadowLayer{black(0.35), 1, 1}, KavrelShadowLayer{black(0.35), 6, 4}}
                        : std::array{KavrelShadowLayer{ink(0.06), 1, 1}, KavrelShadowLayer{ink(0.06), 5, 4}};
        case KavrelShadow::e2:
            return dark ? std::array{KavrelShadowLayer{black(0.40), 3, 2}, KavrelShadowLayer{black(0.50), 16, 14}}
                        : std::array{KavrelShadowLayer{ink(0.06), 2, 2}, KavrelShadowLayer{ink(0.14), 14, 12}};
        case KavrelShadow::e3:
            return dark ? std::array{KavrelShadowLayer{black(0.45), 5, 4}, KavrelShadowLayer{black(0.55), 32, 32}}
                        : std::array{KavrelShadowLayer{ink(0.07), 4, 4}, KavrelShadowLayer{ink(0.22), 30, 28}};
    }
    return {};
}

namespace KavrelShadowPainter {

void paint(QPainter& painter, const QPainterPath& shape, KavrelShadow tier) {
    if (shape.isEmpty()) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const KavrelShadowLayer& layer : kavrelShadowLayers(tier, KavrelAppearance::shared().effective())) {
        QPointF origin;
        const QImage image = shadowImage(shape, layer, dpr, origin);
        painter.drawImage(origin, image);
    }
}

QMarginsF outset(KavrelShadow tier) {
    double left = 0, top = 0, bottom = 0;
    for (KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
        for (const KavrelShadowLayer& layer : kavrelShadowLayers(tier, scheme)) {
            const double reach = std::ceil(layer.radius * blurReach) + 1;
            left = std::max(left, reach);
            top = std::max(top, reach - layer.y);
            bottom = std::max(bottom, reach + layer.y);
        }
    }
    return QMarginsF(left, std::max(0.0, top), left, bottom);
}

}  // namespace KavrelShadowPainter

}  // namespace kavrel
