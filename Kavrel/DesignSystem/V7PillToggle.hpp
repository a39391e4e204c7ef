#pragma once

#include <QWidget>

namespace kavrel {

class KavrelTween;

/// The look of an on/off switch, 51 × 31 points, without interaction of its own: an accent
/// track with the thumb at the trailing end when on, a grey bordered track with the thumb at the
/// leading end when off. The thumb moves over 0.2 s (at once under reduced motion).
class V7PillToggle final : public QWidget {
    Q_OBJECT
public:
    explicit V7PillToggle(bool isOn = false, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);
    /// 0 at the leading end, 1 at the trailing end (animated).
    double thumbPosition() const;

    QSize sizeHint() const override { return {51, 31}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
    KavrelTween* thumb_;
};

}  // namespace kavrel
