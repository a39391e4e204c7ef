#pragma once

#include "KavrelCore/Recording/AudioDevice.hpp"

#include <QComboBox>

#include <string>
#include <vector>

namespace kavrel {

class KavrelFocusRing;

/// A device menu without a visible label, 220 points wide, in the design's colours: each
/// option shows a device's name and carries its id.
class DevicePicker final : public QComboBox {
    Q_OBJECT
public:
    explicit DevicePicker(const QString& accessibleName, QWidget* parent = nullptr);
    ~DevicePicker() override;

    /// Lists `devices` and selects `selected` (nothing when it is not listed), without
    /// announcing it as a choice.
    void setDevices(const std::vector<AudioDevice>& devices, const std::string& selected);
    /// The id of the option at `index`.
    std::string idAt(int index) const;

private:
    void applyColours();

    KavrelFocusRing* focusRing_;
};

}  // namespace kavrel
