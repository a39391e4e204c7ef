#pragma once

#include <QGraphicsEffect>

namespace kavrel {

/// Draws a widget faded, scaled about its centre and shifted down: what entrance and dialog
/// animations change. Installed only while such an animation runs.
class KavrelTransformEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit KavrelTransformEffect(QObject* parent = nullptr);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    double scale() const { return scale_; }
    void setScale(double scale);
    double offsetY() const { return offsetY_; }
    void setOffsetY(double offset);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    double opacity_ = 1;
    double scale_ = 1;
    double offsetY_ = 0;
};

}  // namespace kavrel
