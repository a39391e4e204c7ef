#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <functional>

namespace kavrel {

/// A clickable suggestion chip reading "+ " followed by its label, on one line.
class V7Chip final : public KavrelPressable {
    Q_OBJECT
public:
    V7Chip(const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
};

}  // namespace kavrel
