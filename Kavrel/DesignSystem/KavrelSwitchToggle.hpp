#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

namespace kavrel {

class V7PillToggle;

/// A toggle in the switch style (`KavrelSwitchToggleStyle`): a checkable button drawn as the
/// pill switch for its current value; a click anywhere on it flips the value. The toggle's own
/// label is not drawn; it is read by assistive technology.
class KavrelSwitchToggle final : public KavrelPressable {
    Q_OBJECT
public:
    explicit KavrelSwitchToggle(bool isOn = false, const QString& label = {}, QWidget* parent = nullptr);

    V7PillToggle* pill() const { return pill_; }
    QSize sizeHint() const override { return {51, 31}; }

protected:
    void paintEvent(QPaintEvent*) override {}
    KavrelFocusRing::Outline focusOutline() const override;

private:
    V7PillToggle* pill_;
};

}  // namespace kavrel
