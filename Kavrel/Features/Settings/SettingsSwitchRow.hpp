#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace kavrel {

class KavrelLabel;
class KavrelSwitchToggle;

/// A settings row with a switch: the title (and a wrapping subtitle) at the left, an optional
/// "soon" style tag and the switch at the right. A click on the switch calls `onChange` with the
/// new value; `setOn` shows a value without calling it.
class SettingsSwitchRow final : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchRow(const QString& title, const std::optional<QString>& subtitle, bool isOn,
                      std::function<void(bool)> onChange, bool disabled = false,
                      const std::optional<QString>& badge = std::nullopt, QWidget* parent = nullptr);

    KavrelSwitchToggle* toggle() const { return toggle_; }
    bool isOn() const;
    void setOn(bool on);
    bool hasBadge() const { return hasBadge_; }

private:
    KavrelSwitchToggle* toggle_;
    bool hasBadge_;
};

}  // namespace kavrel
