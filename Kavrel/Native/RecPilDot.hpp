#pragma once

#include <QWidget>

namespace kavrel {

class AmbientAnimation;

/// The live indicator's dot: grey and still while paused, red and still with reduced motion,
/// otherwise red, breathing, with a ring spreading out 12 points beyond it.
///
/// The widget leaves room for the ring around the dot (`ringRoom` on every side), so the ring
/// is never cut off; whoever lays it out subtracts that room from the spacing beside it.
class RecPilDot final : public QWidget {
    Q_OBJECT
public:
    /// Frames a second of the pulse: its curves are slow, 20 draw them smoothly.
    static constexpr int framesPerSecond = 20;
    /// Room on every side of the dot for the spreading ring and its stroke.
    static constexpr int ringRoom = 7;

    explicit RecPilDot(double size, QWidget* parent = nullptr);

    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void setDotSize(double size);
    double dotSize() const { return size_; }
    bool isPulsing() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePulse();

    double size_;
    bool paused_ = false;
    AmbientAnimation* pulse_;
};

}  // namespace kavrel
