// The hand-over from one capture to the next at a rebuild. At a device change the running capture
// records on until the new one hands over its first sound; the time between the old one's last
// sound and the new one's first is handed on as silence, and what the new one recorded of a
// stretch the old one handed on already is left out. Which capture's blocks go on is decided
// under the state lock on the input-output queue, where both deliver, so a block is handed on
// by one capture only; starting and stopping the captures is the control queue's.
#include "Platform/Capture/AggregateCaptureEngine.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavrel {

std::expected<void, AudioSystemError> AggregateCaptureEngine::switchMicrophone(std::optional<std::string> microphoneUID) {
    std::expected<void, AudioSystemError> result;
    environment_.controlQueue->sync([&] {
        preferredMicrophoneUID_ = std::move(microphoneUID);
        if (!shouldBeRunning_ || isRebuilding_) {
            return;  // the next build opens it
        }
        // A choice of the user's, like a change of the default input: a fresh budget.
        hasGivenUp_ = false;
        rebuildAttempts_ = 0;
        if (captureFollowsDevices()) {
            const std::optional<AudioDeviceInfo> microphone = chooseMicrophone(environment_.audio->defaults());
            if (microphone && microphone->channels >= 1 && capture_->switchMicrophone(microphone->name)) {
                microphoneUID_ = microphone->name;
                log_("microphone picked — the capture replaces the microphone's stream alone, the one before "
                     "records on until it delivers");
                return;
            }
        }
        log_("microphone picked — the capture records on until the new one hands over");
        prepareNextBuild();
        result = buildAndStart();
        if (!result) {
            log_("the picked microphone's capture failed: " + result.error().describe());
        }
    });
    return result;
}

void AggregateCaptureEngine::replaceRecordingOwnPlayback(std::uint64_t build) {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak, build] {
        auto self = weak.lock();
        if (!self || (build != self->captureBuild_ && build != self->outgoingBuild_)) {
            return;  // closed meanwhile
        }
        // Built now, the capture leaves this program's stream out, and takes over as soon as it
        // is open, so that as little as possible of that stream is recorded.
        self->replaceAtOnce_ = true;
        self->hasGivenUp_ = false;
        self->rebuildAttempts_ = 0;
        self->rebuild("this program plays on the recorded output", false, 0);
    });
}

void AggregateCaptureEngine::prepareNextBuild() {
    if (capture_) {
        removeDeviceChangeListeners();
        keepRecordingUntilNextDelivers();
        return;
    }
    // Nothing records (a build that failed): the next capture's silence starts where the sound
    // ended.
    teardown();
    std::lock_guard guard(stateLock_);
    if (!gapStartedAt_) {
        gapStartedAt_ = lastSoundEnd_;
    }
}

void AggregateCaptureEngine::keepRecordingUntilNextDelivers() {
    if (handOverDeadline_) {
        handOverDeadline_->cancel();
        handOverDeadline_.reset();
    }
    bool replacedBeforeItDelivered = false;
    {
        std::lock_guard guard(stateLock_);
        if (pendingBuild_ != 0 && pendingBuild_ == captureBuild_) {
            // From here on its blocks are dropped: the capture before it stays the one heard.
            pendingBuild_ = 0;
            replacedBeforeItDelivered = true;
        }
    }
    if (replacedBeforeItDelivered) {
        log_("the new capture had handed over nothing yet — the one before it records on");
        capture_->stop();
        capture_.reset();
        return;
    }
    stopOutgoing();  // one a capture took over from, should it still run
    outgoing_ = std::move(capture_);
    outgoingBuild_ = std::exchange(captureBuild_, 0);
    outgoingOutput_ = captureOutput_;
}

void AggregateCaptureEngine::handOverTo(std::uint64_t build) {
    const bool ownPlaybackRecorded = std::exchange(replaceAtOnce_, false);
    if (outgoing_ && (outgoingOutput_ != captureOutput_ || ownPlaybackRecorded)) {
        // The default output changed: the programs' sound went with it, and the old capture's
        // tap would record the output it left. Or the old capture records this program's own
        // sound. The new capture takes over at once.
        retireOutgoing(true);
    }
    {
        std::lock_guard guard(stateLock_);
        if (!outgoing_ || activeBuild_ != outgoingBuild_) {
            activate(build);
            return;
        }
        pendingBuild_ = build;
    }
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    handOverDeadline_ = environment_.controlQueue->after(handOverTimeout, [weak, build] {
        if (auto self = weak.lock()) {
            self->finishHandOver(build);
        }
    });
}

void AggregateCaptureEngine::activate(std::uint64_t build) {
    activeBuild_ = build;
    pendingBuild_ = 0;
    isRunning_ = true;
    const Date now = environment_.clock->now();
    startedAt_ = now;
    lastCallbackTime_ = now;
    lastNonZeroTime_ = now;
    callbackCount_ = 0;
    rawCallbackCount_ = 0;
    deliveredSinceBuild_ = false;
    firstFrameEstimates_.clear();
    framesSinceBuild_ = 0;
}

std::uint64_t AggregateCaptureEngine::takeOver(std::uint64_t build) {
    const std::uint64_t replaced = activeBuild_;
    // The old capture's sound ends where it ended; the new one's goes on from there. Both ends
    // are read alike: the old one recorded on while the new one's first sound came in, so its
    // last block's time rests on the arrivals of the very second the new one's first block's
    // time rests on, the same reader's delays in both. (The earliest end of its last seconds
    // would rest on more arrivals than the new one's first second has: a new capture would
    // come out late by the difference, at every change.)
    if (!gapStartedAt_) {
        gapStartedAt_ = lastBlockEnd_;
    }
    activate(build);
    return replaced;
}

void AggregateCaptureEngine::finishHandOver(std::uint64_t build) {
    handOverDeadline_.reset();
    std::uint64_t replaced = 0;
    {
        std::lock_guard guard(stateLock_);
        if (pendingBuild_ != build) {
            return;  // it took over already, or was replaced
        }
        replaced = takeOver(build);
    }
    log_("the new capture handed over nothing yet — the old one stops");
    retireReplaced(replaced);
}

void AggregateCaptureEngine::retireReplaced(std::uint64_t replaced) {
    if (outgoing_ && outgoingBuild_ == replaced) {
        stopOutgoing();
    }
}

void AggregateCaptureEngine::stopOutgoing() {
    if (outgoing_) {
        outgoing_->stop();  // no callback runs after this
        outgoing_.reset();
        outgoingBuild_ = 0;
    }
}

void AggregateCaptureEngine::retireOutgoing(bool nextIsOpen) {
    if (!outgoing_) {
        return;
    }
    stopOutgoing();
    std::lock_guard guard(stateLock_);
    activeBuild_ = 0;
    pendingBuild_ = 0;
    isRunning_ = false;
    // Replaced by a capture that is open already, its end is read as that one's first sound will
    // be: by its last block's own time, which rests on a second of arrivals as the new one's first
    // does. (The earliest end of its last seconds rests on more arrivals and lies earlier by their
    // spread: the new capture would come out late by as much.) Stopped with nothing open to take
    // over, its end is read from the earliest of its last seconds (a slow machine may have held
    // its last blocks back, and the next capture comes seconds later).
    if (!gapStartedAt_) {
        gapStartedAt_ = nextIsOpen ? lastBlockEnd_ : lastSoundEnd_;
    }
}

AggregateCaptureEngine::HandOverCut AggregateCaptureEngine::cutAtHandOver(Date soundStart, std::size_t frames,
                                                                           double rate) {
    HandOverCut cut;
    if (!gapStartedAt_) {
        return cut;
    }
    if (soundStart < *gapStartedAt_ && secondsBetween(soundStart, *gapStartedAt_) <= maxOverlapSeconds) {
        const auto overlap = static_cast<std::size_t>(std::lround(secondsBetween(soundStart, *gapStartedAt_) * rate));
        cut.overlap = std::min(overlap, frames);
        leftOutFrames_ += cut.overlap;
        if (cut.overlap == frames) {
            return cut;
        }
        soundStart += secondsToDuration(static_cast<double>(cut.overlap) / rate);
    }
    // A rebuild's time, to this capture's first sound: nothing could be heard, and the recording
    // keeps its length. (Clamped both ways: the clock may have jumped.)
    const double gap = std::clamp(secondsBetween(*gapStartedAt_, soundStart), 0.0, maxRebuildGap);
    cut.silence = static_cast<std::size_t>(std::lround(gap * targetSampleRate));
    gapStartedAt_.reset();
    cut.leftOut = std::exchange(leftOutFrames_, 0);
    return cut;
}

void AggregateCaptureEngine::noteSoundEnd(Date soundEnd, std::size_t frames, double rate) {
    // The capture's frames follow each other: each block tells where its first one lies, and a
    // block that came late puts it later than it was.
    framesSinceBuild_ += frames;
    const Date firstFrame = soundEnd - secondsToDuration(static_cast<double>(framesSinceBuild_) / rate);
    while (!firstFrameEstimates_.empty() && firstFrameEstimates_.back().firstFrame >= firstFrame) {
        firstFrameEstimates_.pop_back();
    }
    firstFrameEstimates_.push_back({soundEnd, firstFrame});
    while (firstFrameEstimates_.front().blockEnd < soundEnd - secondsToDuration(endWindowSeconds)) {
        firstFrameEstimates_.pop_front();
    }
    lastBlockEnd_ = soundEnd;
    lastSoundEnd_ = firstFrameEstimates_.front().firstFrame + secondsToDuration(static_cast<double>(framesSinceBuild_) / rate);
}

void AggregateCaptureEngine::deliverSilence(BuildIO& io, std::size_t frames) {
    // At 48 kHz already, through the mix buffers (the receivers may write into what they get).
    for (std::size_t left = frames; left > 0;) {
        const std::size_t count = std::min<std::size_t>(left, maxFramesPerCallback);
        std::fill_n(io.micMixBuffer.begin(), count, 0.0f);
        std::fill_n(io.sysMixBuffer.begin(), count, 0.0f);
        if (onSystemBuffer) {
            onSystemBuffer(std::span<float>(io.sysMixBuffer.data(), count));
        }
        if (onMicBuffer) {
            onMicBuffer(std::span<float>(io.micMixBuffer.data(), count));
        }
        left -= count;
    }
}

}  // namespace kavrel
