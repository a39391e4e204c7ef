#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

namespace kavrel {

class KavrelLabel;
class KavrelTween;

/// A toggle in the checkbox style (`KavrelCheckboxStyle`): a 22-point box with rounded corners
/// (accent with a check mark when on, canvas with a border when off) and the label beside it in
/// `body`; a click anywhere on box or label flips the value. An empty label shows the box alone.
class KavrelCheckbox final : public KavrelPressable {
    Q_OBJECT
public:
    explicit KavrelCheckbox(const QString& label, bool isOn = false, QWidget* parent = nullptr);

    /// How far the box has turned on (animated, 0 to 1).
    double onAmount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    KavrelFocusRing::Outline focusOutline() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KavrelLabel* label_ = nullptr;
    KavrelTween* on_;
};

}  // namespace kavrel
