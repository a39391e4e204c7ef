/*
 * Turns an anchor and a clock into elapsed-time text and keeps it current with a single-shot
 * timer. Each timeout refreshes the text and arms the timer for the next second boundary, measured
 * from the clock again, so late ticks do not add up.
 */
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"

#include "Kavrel/DesignSystem/TimerFormatted.hpp"

#include <chrono>

namespace kavrel {
namespace {

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace

RecordingTimerText::RecordingTimerText(std::optional<RecordingTimerAnchor> anchor, QWidget* parent, const Clock* clock)
    : KavrelLabel(QStringLiteral("00:00"), KavrelTextStyle::recordingTimer, KavrelColor::textPrimary, parent),
      clock_(clock ? clock : &systemClock()) {
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, [this] {
        refresh();
        scheduleTick();
    });
    setAnchor(anchor);
}

QString RecordingTimerText::textFor(const std::optional<RecordingTimerAnchor>& anchor, Date now) {
    if (!anchor) return QString::asprintf("%02d:%02d", 0, 0);
    const Date reference = anchor->pausedAt.value_or(now);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(reference - anchor->start).count();
    // A reference before the start, as after the clock is set back, shows zero.
    return timerFormatted(elapsed < 0 ? 0 : elapsed);
}

void RecordingTimerText::setAnchor(std::optional<RecordingTimerAnchor> anchor) {
    anchor_ = anchor;
    refresh();
    scheduleTick();
}

void RecordingTimerText::refresh() { setText(textFor(anchor_, clock_->now())); }

void RecordingTimerText::showEvent(QShowEvent* event) {
    KavrelLabel::showEvent(event);
    refresh();
    scheduleTick();
}

void RecordingTimerText::hideEvent(QHideEvent* event) {
    KavrelLabel::hideEvent(event);
    tick_.stop();
}

void RecordingTimerText::scheduleTick() {
    tick_.stop();
    // A paused time does not move, and one nobody sees need not: neither wakes the thread.
    if (!anchor_ || anchor_->pausedAt || !isVisible()) return;
    // The next whole second after the start, so the shown second changes exactly on time.
    using namespace std::chrono;
    const auto sinceStart = duration_cast<milliseconds>(clock_->now() - anchor_->start).count();
    // Adding 1000 keeps the remainder in 0 to 999 for a start still ahead: -300 gives 700 and a
    // wait of 300 ms, while 2350 gives 350 and a wait of 650. The wait is thus never 0.
    const long long intoSecond = ((sinceStart % 1000) + 1000) % 1000;
    tick_.start(int(1000 - intoSecond));
}

}  // namespace kavrel
