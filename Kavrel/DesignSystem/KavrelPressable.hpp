#pragma once

#include <QAbstractButton>
#include <QPainterPath>

namespace kavrel {

/// The base of every control that acts: a plain button that draws itself, tracks whether the
/// pointer is over it, and reacts only to presses inside its own shape.
class KavrelPressable : public QAbstractButton {
public:
    explicit KavrelPressable(QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }

    /// Sets the hover state by hand (tests, and controls that forward hover).
    void setHovering(bool hovering);

protected:
    /// The area that takes presses, in widget coordinates; the whole rectangle by default.
    virtual QPainterPath hitShape() const;
    /// Called after the hover state changed.
    virtual void hoverChanged() {}

    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovering_ = false;
};

}  // namespace kavrel
