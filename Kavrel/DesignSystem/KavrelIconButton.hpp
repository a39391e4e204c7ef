#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <functional>

namespace kavrel {

/// A small circular button around one icon: `canvas` face (`pressed` under the pointer) with a
/// `borderControl` ring; the icon is 20 points in a button of 36 or more, else 16. Only the
/// circle takes presses. `label` is read by assistive technology; no text is drawn.
class KavrelIconButton final : public KavrelPressable {
    Q_OBJECT
public:
    KavrelIconButton(Lucide icon, const QString& label, double size, KavrelColor tone, std::function<void()> action,
                     QWidget* parent = nullptr);

    double iconSize() const { return size_ >= 36 ? 20 : 16; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;

private:
    Lucide icon_;
    double size_;
    KavrelColor tone_;
};

}  // namespace kavrel
