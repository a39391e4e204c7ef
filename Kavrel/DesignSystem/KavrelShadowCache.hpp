#pragma once

#include "Kavrel/DesignSystem/KavrelShadow.hpp"

#include <QHash>
#include <QImage>
#include <QString>
#include <array>

class QPainter;
class QPainterPath;

namespace kavrel {

/// Blurred shadow images, made once per shape, layer and pixel ratio and painted again from here.
///
/// An image is kept small: a wide blur is made at a fraction of the device's resolution (it holds
/// no detail a finer grid would show) and drawn scaled up, and the run of identical columns and
/// rows along a shape's straight edges is kept three pixels wide and stretched when drawn. So a
/// dialog's shadow takes tens of kilobytes instead of megabytes, and draws the same.
class KavrelShadowCache {
public:
    /// Paints `layer`'s shadow of `shape` (in the painter's coordinates), making its image first
    /// when this cache has none.
    void paint(QPainter& painter, const QPainterPath& shape, const KavrelShadowLayer& layer);

    /// Lets go of every image.
    void clear() { tiles_.clear(); }
    /// The bytes the images take.
    qsizetype bytes() const;

private:
    /// One axis of an image: up to three spans, each a stretch of image pixels drawn over a
    /// stretch of the full grid's pixels (the middle one stretched, the others one to one).
    struct Span {
        int full = 0, fullLength = 0;
        int image = 0, imageLength = 0;
    };
    struct Tile {
        QImage image;
        double pointsPerPixel = 1;  // logical points one image pixel covers
        std::array<Span, 3> columns{}, rows{};
        int columnSpans = 0, rowSpans = 0;
    };

    static Tile make(const QPainterPath& shape, const KavrelShadowLayer& layer, double dpr, double pad);

    QHash<QString, Tile> tiles_;
};

}  // namespace kavrel
