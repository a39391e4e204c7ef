#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <optional>

namespace kavrel {

/// A row of the menu-bar popover: a small icon (or the red dot of the start row) and a title,
/// on the `pressed` colour while the pointer is over it.
class MenuBarActionRow final : public KavrelPressable {
    Q_OBJECT
public:
    /// `icon` absent: the red dot and the semibold title of the start row.
    MenuBarActionRow(std::optional<Lucide> icon, const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }

private:
    std::optional<Lucide> icon_;
};

}  // namespace kavrel
