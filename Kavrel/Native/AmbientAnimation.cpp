/*
 * Repaints a widget at the pace of a frame clock. Starting follows the clock and notes its frame
 * number; each announcement then draws if the frame counted from there is a new one. Time and
 * phase derive from that frame count, not from the moment of painting.
 */
#include "Kavrel/Native/AmbientAnimation.hpp"

#include <QWidget>

namespace kavrel {

AmbientAnimation::AmbientAnimation(QWidget* target, int framesPerSecond, TimeSource time)
    : AmbientAnimation(target, new FrameClock(framesPerSecond, std::move(time), target)) {}

AmbientAnimation::AmbientAnimation(QWidget* target, FrameClock* frames)
    : QObject(target), target_(target), clock_(frames) {
    connect(frames, &FrameClock::frameDue, this, [this] {
        if (running_) drawFrame();
    });
}

AmbientAnimation::~AmbientAnimation() {
    if (clock_) clock_->unfollow(this);
}

// The 1 without a clock keeps elapsed() from dividing by zero.
int AmbientAnimation::framesPerSecond() const { return clock_ ? clock_->framesPerSecond() : 1; }

void AmbientAnimation::start() {
    if (running_ || !clock_) return;
    running_ = true;
    clock_->follow(this);
    startFrame_ = clock_->frame();
    // Frame 0 counts as drawn already, so the first draw comes with a later frame.
    drawnFrame_ = 0;
}

void AmbientAnimation::stop() {
    if (!running_) return;
    running_ = false;
    if (clock_) clock_->unfollow(this);
}

qint64 AmbientAnimation::frame() const {
    if (!running_ || !clock_) return 0;
    return clock_->frame() - startFrame_;
}

// Rounded down to whole milliseconds: frame 5 at 24 a second gives 5000 / 24 = 208.
qint64 AmbientAnimation::elapsed() const { return frame() * 1000 / framesPerSecond(); }

double AmbientAnimation::phase(int periodMs) const {
    if (periodMs <= 0) return 0;
    return static_cast<double>(elapsed() % periodMs) / periodMs;
}

void AmbientAnimation::tick() {
    if (clock_) clock_->tick();
}

void AmbientAnimation::drawFrame() {
    const qint64 due = frame();
    if (due == drawnFrame_) return;
    drawnFrame_ = due;
    // Drawn at once: a deferred update would wake the thread a second time for the frame.
    if (draw_) {
        draw_();
    } else if (target_) {
        target_->repaint();
    }
}

}  // namespace kavrel
