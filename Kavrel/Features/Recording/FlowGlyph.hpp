#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QWidget>

namespace kavrel {

/// A small filled shape that stands before a text: the status dot of the record screen, the
/// stop square of the stop buttons.
class FlowGlyph final : public QWidget {
    Q_OBJECT
public:
    enum class Shape { circle, roundedSquare };

    FlowGlyph(Shape shape, double size, KavrelColor color, QWidget* parent = nullptr);

    KavrelColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    double size_;
    KavrelColor color_;
};

}  // namespace kavrel
