#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <functional>

namespace kavrel {

/// The circular back button: a 22-point left chevron in a 36-point circle that fills with
/// `pressed` under the pointer. `label` is read by assistive technology; no text is drawn.
class BackButton final : public KavrelPressable {
    Q_OBJECT
public:
    BackButton(const QString& label, std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
};

}  // namespace kavrel
