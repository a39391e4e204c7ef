#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

namespace kavrel {

/// A plain text button: its label in an Inter format and a palette colour, nothing else drawn;
/// dimmed under the pointer. Disabled, it shows its colour as given (the owner picks it).
class SettingsLinkButton final : public KavrelPressable {
    Q_OBJECT
public:
    SettingsLinkButton(const QString& title, KavrelTextFormat format, KavrelColor color, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setColor(KavrelColor color);
    KavrelColor color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }

private:
    KavrelTextFormat format_;
    KavrelColor color_;
};

}  // namespace kavrel
