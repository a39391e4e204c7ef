#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <functional>

namespace kavrel {

/// An 18-point square check mark that shows `on` and reports presses; its owner flips the value.
class CheckSquare final : public KavrelPressable {
    Q_OBJECT
public:
    CheckSquare(bool on, std::function<void()> onToggle, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
};

}  // namespace kavrel
