#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"

#include <QAbstractButton>
#include <QPainterPath>

namespace kavrel {

class KavrelTween;

/// The base of every control that acts: a plain button that draws itself, tracks whether the
/// pointer is over it, and reacts only to presses inside its own shape.
///
/// From the keyboard it is reached with Tab, shows a focus ring while focused, and acts on
/// Space and on Return.
class KavrelPressable : public QAbstractButton {
    Q_OBJECT
public:
    explicit KavrelPressable(QWidget* parent = nullptr);
    ~KavrelPressable() override;

    bool hovering() const { return hovering_; }
    /// How far the hover tint has come in, 0 to 1: it follows `hovering` over `hoverMs()` along
    /// the interface's standard curve, at once under reduced motion.
    double hoverAmount() const;

    /// Sets the hover state by hand (tests, and controls that forward hover).
    void setHovering(bool hovering);

    KavrelFocusRing* focusRing() const { return focusRing_; }

protected:
    /// The area that takes presses, in widget coordinates; the whole rectangle by default.
    virtual QPainterPath hitShape() const;
    /// The shape the focus ring follows, in widget coordinates: by default the hit shape, with
    /// the ring outside it. Rows that fill their group take it inside their own edge.
    virtual KavrelFocusRing::Outline focusOutline() const;
    /// How long the hover tint takes to come and go; 0 switches at once.
    virtual int hoverMs() const;
    /// Called after the hover state changed.
    virtual void hoverChanged() {}

    /// `colour` as far as the hover has come in: a hover fill painted over a clear background.
    QColor hoverTint(const KavrelColor& colour) const;

    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool hovering_ = false;
    KavrelTween* hover_;
    KavrelFocusRing* focusRing_;
};

}  // namespace kavrel
