#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <QString>
#include <functional>

namespace kavrel {

class PlainButton;

/// A selectable capsule of the builder: accent when active, grouped grey otherwise, with an
/// optional x that removes it. A click outside the x runs the chip's action. Not focusable.
class BuilderChip final : public KavrelPressable {
    Q_OBJECT
public:
    BuilderChip(const QString& label, bool active, std::function<void()> action, std::function<void()> onRemove = {},
                QWidget* parent = nullptr);

    QString label() const { return label_; }
    bool isActive() const { return active_; }
    /// Draws the chip active or not; the state it already shows changes nothing.
    void setActive(bool active);
    /// Null without a remove action.
    PlainButton* removeButton() const { return remove_; }
    QSize sizeHint() const override;

    /// The remove tooltip: the catalogue text with every "{{name}}" replaced by `label`.
    static QString removeTooltip(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString label_;
    bool active_;
    PlainButton* remove_ = nullptr;
};

}  // namespace kavrel
