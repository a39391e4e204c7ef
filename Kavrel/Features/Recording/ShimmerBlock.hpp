#pragma once

#include <QWidget>

namespace kavrel {

/// A still grey placeholder of a fixed size: a circle when square, else a rounded block.
class ShimmerBlock final : public QWidget {
    Q_OBJECT
public:
    ShimmerBlock(double width, double height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kavrel
