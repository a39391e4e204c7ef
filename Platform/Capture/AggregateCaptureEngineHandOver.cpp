// The hand-over from one capture to the next at a rebuild: the capture a device change replaces
// records on until the new one hands over its first sound; the time between the old one's last
// sound and the new one's first is handed on as silence, and what the new one recorded of a
// stretch the old one heard already is left out.
#include "Platform/Capture/AggregateCaptureEngine.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavrel {

void AggregateCaptureEngine::keepRecordingUntilNextDelivers() {
    bool pending = false;
    {
        std::lock_guard guard(stateLock_);
        pending = pendingBuild_ != 0;
        pendingBuild_ = 0;
        handOverDue_ = false;
    }
    if (handOverDeadline_) {
        handOverDeadline_->cancel();
        handOverDeadline_.reset();
    }
    if (pending && outgoing_) {
        // The capture opened last never handed over: the one before it still records.
        capture_->stop();
        capture_.reset();
        return;
    }
    stopOutgoing();  // one replaced earlier, should it still run
    outgoing_ = std::move(capture_);
    outgoingBuild_ = captureBuild_;
}

void AggregateCaptureEngine::activate(std::uint64_t build, int micChannels, int totalChannels) {
    ioReady_ = true;
    activeBuild_ = build;
    micChannelCount_ = micChannels;
    totalChannelCount_ = totalChannels;
    isRunning_ = true;
    const Date now = environment_.clock->now();
    startedAt_ = now;
    lastCallbackTime_ = now;
    lastNonZeroTime_ = now;
    callbackCount_ = 0;
    deliveredSinceBuild_ = false;
    firstFrameEstimates_.clear();
    framesSinceBuild_ = 0;
}

void AggregateCaptureEngine::takeOver(std::uint64_t build) {
    pendingBuild_ = 0;
    handOverDue_ = false;
    // The old capture's sound ends where it ended; from there on the new one's is handed on.
    if (!gapStartedAt_) {
        gapStartedAt_ = lastSoundEnd_;
    }
    activate(build, pendingMicChannels_, pendingTotalChannels_);
}

void AggregateCaptureEngine::finishHandOver(std::uint64_t build, bool timedOut) {
    {
        std::lock_guard guard(stateLock_);
        if (pendingBuild_ != build) {
            return;  // it took over already, or was given up
        }
    }
    if (timedOut) {
        log_("the new capture delivered nothing yet — the old one stops");
    }
    if (handOverDeadline_) {
        handOverDeadline_->cancel();
        handOverDeadline_.reset();
    }
    stopOutgoing();  // hands on what it still held, and is done
    std::lock_guard guard(stateLock_);
    if (pendingBuild_ == build) {
        takeOver(build);
    }
}

void AggregateCaptureEngine::stopOutgoing() {
    if (outgoing_) {
        outgoing_->stop();  // hands on what it still held; no callback runs after this
        outgoing_.reset();
    }
}

void AggregateCaptureEngine::retireOutgoing() {
    if (!outgoing_) {
        return;
    }
    stopOutgoing();
    std::lock_guard guard(stateLock_);
    ioReady_ = false;
    isRunning_ = false;
    if (!gapStartedAt_) {
        gapStartedAt_ = lastSoundEnd_;
    }
}

AggregateCaptureEngine::HandOverCut AggregateCaptureEngine::cutAtHandOver(Date soundStart, std::size_t frames) {
    HandOverCut cut;
    if (!gapStartedAt_) {
        return cut;
    }
    // What the capture before recorded already (it ran on until this one took over) is left
    // out, not heard twice.
    if (soundStart < *gapStartedAt_ && secondsBetween(soundStart, *gapStartedAt_) <= maxOverlapSeconds) {
        const auto overlap = static_cast<std::size_t>(std::lround(secondsBetween(soundStart, *gapStartedAt_) * aggregateSampleRate_));
        cut.overlap = std::min(overlap, frames);
        leftOutFrames_ += cut.overlap;
        if (cut.overlap == frames) {
            return cut;
        }
        soundStart += secondsToDuration(static_cast<double>(cut.overlap) / aggregateSampleRate_);
    }
    // A rebuild's time, to this capture's first sound: nothing could be heard, and the recording
    // keeps its length. (Clamped both ways: the clock may have jumped.)
    const double gap = std::clamp(secondsBetween(*gapStartedAt_, soundStart), 0.0, maxRebuildGap);
    cut.silence = static_cast<std::size_t>(std::lround(gap * targetSampleRate));
    gapStartedAt_.reset();
    cut.leftOut = std::exchange(leftOutFrames_, 0);
    return cut;
}

void AggregateCaptureEngine::noteSoundEnd(Date soundEnd, std::size_t frames) {
    // The capture's frames follow each other: each block tells where its first one lies, and a
    // block that came late puts it later than it was.
    framesSinceBuild_ += frames;
    const Date firstFrame = soundEnd - secondsToDuration(static_cast<double>(framesSinceBuild_) / aggregateSampleRate_);
    while (!firstFrameEstimates_.empty() && firstFrameEstimates_.back().firstFrame >= firstFrame) {
        firstFrameEstimates_.pop_back();
    }
    firstFrameEstimates_.push_back({soundEnd, firstFrame});
    while (firstFrameEstimates_.front().blockEnd < soundEnd - secondsToDuration(endWindowSeconds)) {
        firstFrameEstimates_.pop_front();
    }
    lastSoundEnd_ = firstFrameEstimates_.front().firstFrame +
                    secondsToDuration(static_cast<double>(framesSinceBuild_) / aggregateSampleRate_);
}

void AggregateCaptureEngine::deliverSilence(std::size_t frames) {
    // At 48 kHz already, through the mix buffers (the receivers may write into what they get).
    for (std::size_t left = frames; left > 0;) {
        const std::size_t count = std::min<std::size_t>(left, maxFramesPerCallback);
        std::fill_n(micMixBuffer_.begin(), count, 0.0f);
        std::fill_n(sysMixBuffer_.begin(), count, 0.0f);
        if (onSystemBuffer) {
            onSystemBuffer(std::span<float>(sysMixBuffer_.data(), count));
        }
        if (onMicBuffer) {
            onMicBuffer(std::span<float>(micMixBuffer_.data(), count));
        }
        left -= count;
    }
}

}  // namespace kavrel
