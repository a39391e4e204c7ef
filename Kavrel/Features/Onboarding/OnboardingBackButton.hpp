#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

namespace kavrel {

/// The back link at the top of an onboarding step: a chevron and a label, tinted on hover.
class OnboardingBackButton final : public KavrelPressable {
    Q_OBJECT
public:
    explicit OnboardingBackButton(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    void hoverChanged() override { update(); }
};

}  // namespace kavrel
