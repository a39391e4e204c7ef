#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/Native/AmbientAnimation.hpp"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kavrel {

class X11FrameLoop;
class X11FramePixmaps;

/// The live indicator's dot: grey and still while paused, red and still with reduced motion,
/// otherwise red, breathing, with a ring spreading out 12 points beyond it.
///
/// The widget leaves room for the ring around the dot (`ringRoom` on every side), so the ring
/// is never cut off; whoever lays it out subtracts that room from the spacing beside it.
class RecPilDot final : public QWidget {
    Q_OBJECT
public:
    /// Frames a second of the pulse: its curves are slow (a breath and a spread each take
    /// 1.5 s): from one frame to the next the dot's opacity moves by at most 0.12 and the ring
    /// by under a point, and a loop is a whole number of frames.
    static constexpr int framesPerSecond = 10;
    /// The breath and the ring's spread share one loop of this length.
    static constexpr int loopMs = 1500;
    static constexpr int framesPerLoop = loopMs * framesPerSecond / 1000;
    static_assert(framesPerLoop * 1000 == loopMs * framesPerSecond, "a loop is a whole number of frames");
    /// Room on every side of the dot for the spreading ring and its stroke.
    static constexpr int ringRoom = 7;

    /// `time` drives the pulse (the monotonic clock by default).
    explicit RecPilDot(double size, QWidget* parent = nullptr, AmbientAnimation::TimeSource time = {});
    ~RecPilDot() override;
    /// The pulse on `frames` (at `framesPerSecond`), shared with other views that draw with it.
    RecPilDot(double size, FrameClock* frames, QWidget* parent = nullptr);

    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void setDotSize(double size);
    /// The surface the dot sits on, flat and opaque under its whole square. Set, the dot paints
    /// it under itself, so a frame of the pulse draws the dot's square alone and nothing beneath.
    void setBackdrop(KavrelColor backdrop);
    double dotSize() const { return size_; }
    bool isPulsing() const;
    AmbientAnimation* pulse() const { return pulse_; }
    /// Whether the pulse's last frame went to the screen as a copy the display server made of a
    /// frame it keeps (on X11, over a backdrop), not through a repaint.
    bool drewOnServer() const { return drewOnServer_; }
    /// On X11, over a backdrop, once the dot has kept its size and place for a moment, the
    /// display server plays the pulse by itself from frames it keeps, sent a few seconds ahead:
    /// the process does not wake for each frame. That loop while it runs.
    X11FrameLoop* serverLoop() const { return loop_.get(); }
    /// The picture of frame `index` of the pulse, as the dot draws it.
    QImage frameImage(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// On `frames` when given (and at this pace), else on a clock of its own driven by `time`.
    RecPilDot(double size, QWidget* parent, FrameClock* frames, AmbientAnimation::TimeSource time);
    void updatePulse();
    /// Ends the loop on the server, if any; the UI thread's frames take over and the loop starts
    /// again once the dot has kept its size, place and colours for a moment.
    void restartLoopLater();
    /// Starts the pulse's loop on the display server where it can run there.
    bool loopOnServer();
    void endLoop();
    /// Tells the server's loop where the dot now is in its window.
    void placeLoop();
    /// Puts the frame due on screen: kept on the display server and copied there where it can
    /// be, else repainted.
    void drawFrame();
    bool showOnServer();
    /// Frame `index` of the loop, drawn once for this size and pixel ratio and kept.
    const QImage& pulseFrame(int index, double pixelRatio);
    void drawPulse(QPainter& painter, double atMs) const;

    double size_;
    bool paused_ = false;
    AmbientAnimation* pulse_;
    std::optional<KavrelColor> backdrop_;
    std::vector<QImage> frames_;
    double framesRatio_ = 0;
    QColor framesBackdrop_;
    std::unique_ptr<X11FramePixmaps> onServer_;
    std::unique_ptr<X11FrameLoop> loop_;
    /// Frame 0 of the pulse on the loop's clock: a loop started again keeps the breath's phase.
    long long loopOrigin_ = 0;
    QTimer loopRestart_;
    QTimer loopRefill_;
    /// The window whose server could not keep the frames (off X11, or pixels of another kind).
    WId refusedWindow_ = 0;
    /// The window whose server could not play the loop by itself (no clock to wait on); its
    /// frames are then copied one by one.
    WId loopRefusedWindow_ = 0;
    bool drewOnServer_ = false;
};

}  // namespace kavrel
