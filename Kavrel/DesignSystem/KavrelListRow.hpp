#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <functional>
#include <optional>

namespace kavrel {

class KavrelIcon;
class KavrelLabel;

/// A row of a list group: leading view, title with an optional subtitle, optional value,
/// trailing view, and a check mark when selected (else a chevron when asked). With an action the
/// row is one button that shows `pressed` under the pointer; without one it neither reacts to
/// the pointer nor takes presses.
class KavrelListRow final : public KavrelPressable {
    Q_OBJECT
public:
    struct Content {
        QString title = {};
        std::optional<QString> subtitle = std::nullopt;
        std::optional<QString> value = std::nullopt;
        bool selected = false;
        bool destructive = false;
        bool chevron = false;
        std::function<void()> action = {};
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
    };

    explicit KavrelListRow(Content content, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    bool hasAction() const { return bool(action_); }
    /// The mark at the end of the row: `check`, `chevronRight` or none.
    std::optional<Lucide> endMark() const;
    KavrelLabel* titleLabel() const { return title_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    KavrelFocusRing::Outline focusOutline() const override;

private:
    std::function<void()> action_;
    bool selected_;
    KavrelLabel* title_;
    KavrelIcon* mark_ = nullptr;
};

}  // namespace kavrel
