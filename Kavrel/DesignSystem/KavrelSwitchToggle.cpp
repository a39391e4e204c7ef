/*
 * Joins a checkable button to a pill child that shows its value: the pill starts with the button's
 * initial value and then follows its toggled signal.
 */
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"

#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"

namespace kavrel {

KavrelSwitchToggle::KavrelSwitchToggle(bool isOn, const QString& label, QWidget* parent)
    : KavrelPressable(parent), pill_(new V7PillToggle(isOn, this)) {
    setCheckable(true);
    setChecked(isOn);
    setAccessibleName(label);
    setFixedSize(51, 31);
    connect(this, &QAbstractButton::toggled, pill_, &V7PillToggle::setOn);
}

KavrelFocusRing::Outline KavrelSwitchToggle::focusOutline() const { return {KavrelShapes::capsule(rect())}; }

}  // namespace kavrel
