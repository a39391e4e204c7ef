#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <functional>

namespace kavrel {

class KavrelRadioMark;

/// A settings row with a radio mark: the whole row is one button that runs `action`. Selected,
/// it sits on `dangerSubtle` (`blush`) or `selected`; unselected, on `pressed` while hovered.
/// The row reads as checked to assistive technology while selected; a click does not change
/// that by itself: the owner says what is selected.
class SettingsRadioRow final : public KavrelPressable {
    Q_OBJECT
public:
    SettingsRadioRow(const QString& title, bool isSelected, bool blush, std::function<void()> action,
                     QWidget* parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    /// The background the row shows (a hover tint once it has come in).
    KavrelColor background() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    KavrelFocusRing::Outline focusOutline() const override;
    void hoverChanged() override { update(); }
    void nextCheckState() override {}

private:
    bool blush_;
    KavrelRadioMark* mark_;
};

}  // namespace kavrel
