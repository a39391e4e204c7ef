#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

namespace kavrel {

/// The quiet full-width text button of the onboarding (also used by the e-mail change view):
/// at least 48 high, tinted while hovered or pressed, its label dimmed when disabled.
class OnboardingTextButton final : public KavrelPressable {
    Q_OBJECT
public:
    explicit OnboardingTextButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    void hoverChanged() override { update(); }
};

}  // namespace kavrel
