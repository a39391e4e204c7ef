#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <functional>
#include <optional>

namespace kavrel {

/// A navigation row of a sidebar: icon, title and, for an external destination, an arrow; the
/// `selected` background when it stands for the section on show, the `pressed` one under the
/// pointer. A click runs `action` (also when already selected).
class V7NavRow final : public KavrelPressable {
    Q_OBJECT
public:
    V7NavRow(const QString& title, const QString& icon, bool isSelected, std::optional<Lucide> lucide, bool external,
             std::function<void()> action, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;

private:
    QString title_;
    QString icon_;
    bool selected_;
    std::optional<Lucide> lucide_;
    bool external_;
};

}  // namespace kavrel
