#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

namespace kavrel {

/// The meeting prompt's red "Opnemen" capsule: darker red while pressed or under the pointer,
/// slightly smaller while pressed (animated unless reduced motion is asked for).
class PromptRecordButton final : public KavrelPressable {
    Q_OBJECT
public:
    explicit PromptRecordButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    double pressScale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    void hoverChanged() override { update(); }

private:
    void animateScale(double target);

    double scale_ = 1.0;
};

}  // namespace kavrel
