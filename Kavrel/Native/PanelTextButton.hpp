#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <optional>

namespace kavrel {

/// A plain button of a floating panel: a text (optionally underlined, as a link) or a small
/// icon, in a padded rectangle that is clickable as a whole. Its text is plain text.
class PanelTextButton final : public KavrelPressable {
    Q_OBJECT
public:
    PanelTextButton(const QString& text, KavrelTextStyle style, KavrelColor color, QMargins padding,
                    bool underlined, QWidget* parent = nullptr);
    PanelTextButton(Lucide icon, double iconSize, KavrelColor color, QSize frame, const QString& accessibleName,
                    QWidget* parent = nullptr);

    /// A tooltip shown exactly as written.
    void setPlainToolTip(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }

private:
    KavrelTextFormat format_;
    KavrelColor color_;
    QMargins padding_;
    bool underlined_ = false;
    std::optional<Lucide> icon_;
    double iconSize_ = 0;
    QSize frame_;
};

}  // namespace kavrel
