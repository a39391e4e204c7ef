#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"

#include <QPainterPath>
#include <QWidget>
#include <optional>

namespace kavrel {

class KavrelShadowCaster;

/// A rounded surface that other widgets sit on: a palette background in a rectangle with
/// continuous corners, a 1-point border drawn inside the shape over the content, and an optional
/// elevation shadow. Cards, list groups, inline messages and panels are surfaces.
class KavrelSurface : public QWidget {
    Q_OBJECT
public:
    struct Look {
        KavrelColor background = KavrelColor::card;
        double radius = 24;
        std::optional<KavrelColor> border = KavrelColor::hairline;
        std::optional<KavrelShadow> shadow;
    };

    explicit KavrelSurface(Look look, QWidget* parent = nullptr);

    const Look& look() const { return look_; }
    /// The surface's shape in `descendant`'s coordinates, so content can clip its own painting
    /// to the rounded corners.
    QPainterPath shapeFor(const QWidget* descendant) const;
    /// The shape of the nearest surface around `widget`, in its coordinates; empty without one.
    static QPainterPath enclosingShape(const QWidget* widget);
    /// The rectangle of a row that fills its surface, cut to the surface's rounded corners.
    static QPainterPath rowShape(const QWidget* row);
    void setLook(Look look);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    class BorderOverlay;

    Look look_;
    BorderOverlay* border_ = nullptr;
    KavrelShadowCaster* shadow_ = nullptr;
};

}  // namespace kavrel
