// The engine's self-repair: a watchdog that rebuilds a stalled capture with a growing delay and
// gives up after five rebuilds in a row that brought no sound, a rebuild at a change of the
// default input or output, the interruption its owner hears of, and the diagnostic line.
#include "Platform/Capture/AggregateCaptureEngine.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace kavrel {

// Cancels the earlier timer first, so a second start leaves one watchdog ticking. The timer holds
// the engine weakly and so does not keep it alive.
void AggregateCaptureEngine::startWatchdog() {
    if (watchdog_) {
        watchdog_->cancel();
    }
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    watchdog_ = environment_.controlQueue->every(5, 3, [weak] {
        if (auto self = weak.lock()) {
            self->watchdogTick();
        }
    });
}

// Copies the times under the state lock and judges them after letting go of it. Only the time of
// the last callback decides about a stall; how quiet the sound is plays no part.
void AggregateCaptureEngine::watchdogTick() {
    if (!shouldBeRunning_ || isRebuilding_ || hasGivenUp_) {
        return;
    }
    const Date now = environment_.clock->now();
    bool running = false;
    Date lastCallback;
    Date startedAt;
    {
        std::lock_guard guard(stateLock_);
        running = isRunning_;
        lastCallback = lastCallbackTime_;
        startedAt = startedAt_;
    }
    // activate() sets both times anew, so a capture that never calls back has its grace first and
    // is then found stalled by the age of its start.
    if (!running || secondsBetween(startedAt, now) <= startupGrace) {
        return;
    }
    if (secondsBetween(lastCallback, now) > stallThreshold) {
        rebuild("io stalled");
    }
}

// Checks the state inside the queued task, not at the call. The first of several requests sets
// isRebuilding_, which stays set through the delay until the build has run; requests that come
// meanwhile are dropped, not kept for later.
void AggregateCaptureEngine::rebuild(const std::string& reason, bool backOff, double changeDelay) {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak, reason, backOff, changeDelay] {
        auto self = weak.lock();
        if (!self || !self->shouldBeRunning_ || self->isRebuilding_ || self->hasGivenUp_) {
            return;
        }
        self->isRebuilding_ = true;
        const int attempt = ++self->rebuildAttempts_;
        if (attempt > maxRebuildAttempts) {
            // No delayed build follows on this path to clear the flag. Left set, it would make
            // switchMicrophone() wait for a build that never comes.
            self->isRebuilding_ = false;
            self->markGivenUp(reason);
            return;
        }
        self->log_(fmt::format("aggregate rebuild ({}) — attempt {}/{}", reason, attempt, maxRebuildAttempts));
        if (!backOff) {
            self->prepareNextBuild();  // a device change: the capture records on until the new one hands over
        } else {
            self->teardown();  // hands on what the capture still held
            // From the end of the last sound on, until the next capture's first sound. A rebuild
            // that brought no sound keeps the moment the sound ended before it.
            std::lock_guard guard(self->stateLock_);
            if (!self->gapStartedAt_) {
                self->gapStartedAt_ = self->lastSoundEnd_;
            }
        }
        // With back-off, attempts 1 to 5 wait 1, 2, 4, 8 and again 8, since 2^4 = 16 is capped.
        const double delay = backOff ? std::min(std::pow(2.0, attempt - 1), 8.0) : changeDelay;
        self->pendingRebuild_ = self->environment_.controlQueue->after(delay, [weak] {
            auto engine = weak.lock();
            if (!engine) {
                return;
            }
            if (engine->shouldBeRunning_) {
                // A build that opens does not reset rebuildAttempts_: one that brings no sound
                // must still count towards the limit. markRecovered() clears the count.
                if (auto built = engine->buildAndStart()) {
                    engine->log_("aggregate rebuilt — waiting for buffers");
                } else {
                    engine->log_("aggregate rebuild failed: " + built.error().describe());
                }
            }
            // Cleared whether the build succeeded, failed or was no longer wanted after the delay;
            // otherwise every later rebuild would be refused.
            engine->isRebuilding_ = false;
        });
    });
}

// The flag makes repeated calls notify once. While it is set, the watchdog and rebuild() do
// nothing, until a device change, a newly picked microphone or markRecovered() clears it.
void AggregateCaptureEngine::markGivenUp(const std::string& reason) {
    if (hasGivenUp_) {
        return;
    }
    hasGivenUp_ = true;
    log_(fmt::format("aggregate engine gave up after {} attempts ({}) — audio device unavailable", maxRebuildAttempts,
                     reason));
    notifyInterruption(true);
}

void AggregateCaptureEngine::markRecovered() {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // Read before it is cleared, so the owner hears of an end only when the engine had given
        // up before.
        const bool hadGivenUp = self->hasGivenUp_;
        self->rebuildAttempts_ = 0;
        self->hasGivenUp_ = false;
        if (hadGivenUp) {
            self->log_("aggregate audio flowing again — clearing interruption state");
            self->notifyInterruption(false);
        }
    });
}

// Posted even from the control queue, so the handler runs as a task of its own. It is looked up
// only then, and having none set is fine.
void AggregateCaptureEngine::notifyInterruption(bool interrupted) {
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    environment_.controlQueue->async([weak, interrupted] {
        if (auto self = weak.lock(); self && self->onInterruptionStateChanged) {
            self->onInterruptionStateChanged(interrupted);
        }
    });
}

void AggregateCaptureEngine::registerDeviceChangeListeners() {
    removeDeviceChangeListeners();
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    deviceListeners_ = environment_.audio->subscribe(environment_.ioQueue, [weak](AudioSystemEvent event) {
        if (event != AudioSystemEvent::defaultInputChanged && event != AudioSystemEvent::defaultOutputChanged) {
            return;
        }
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // The event arrives on the input-output queue; the budget and the capture are the control
        // queue's, so the work moves there.
        self->environment_.controlQueue->async([weak, event] {
            auto engine = weak.lock();
            if (!engine) {
                return;
            }
            // Must come before rebuild(), which returns early while hasGivenUp_ is set. A device
            // change thus also revives an engine that gave up.
            engine->hasGivenUp_ = false;
            engine->rebuildAttempts_ = 0;
            if (!engine->followDefaultDeviceChange(event)) {
                engine->rebuild("default device changed", false);
            }
        });
    });
}

// True only for one settled capture: during a hand-over outgoing_ is still set, and a change then
// goes through a rebuild.
bool AggregateCaptureEngine::captureFollowsDevices() const {
    return shouldBeRunning_ && !isRebuilding_ && capture_ && !outgoing_ && capture_->followsDefaultDevices();
}

// Returns true when the running capture could take the change without a rebuild; on false the
// listener rebuilds.
bool AggregateCaptureEngine::followDefaultDeviceChange(AudioSystemEvent event) {
    if (!captureFollowsDevices()) {
        return false;
    }
    const auto defaults = environment_.audio->defaults();
    if (!defaults) {
        return false;
    }
    if (event == AudioSystemEvent::defaultOutputChanged) {
        // A later hand-over compares this name with the new capture's output; an outdated one
        // would stop the old capture at once instead of letting it record on.
        captureOutput_ = defaults->defaultSinkName;
        log_("default output changed — the capture follows it, the microphone records on");
        return true;
    }
    const std::optional<AudioDeviceInfo> microphone = chooseMicrophone(defaults);
    if (!microphone) {
        // No real input is the default now (the one recorded is going away, or went): the
        // capture records on with what it has, and hands the microphone on without samples once
        // its input is gone, until one is back.
        const auto sources = environment_.audio->sources();
        const bool stillThere = std::any_of(sources.begin(), sources.end(), [&](const AudioDeviceInfo& source) {
            return source.name == microphoneUID_ && !source.monitorOfSink;
        });
        if (!stillThere) {
            // Forgotten so that the same microphone, once back, differs from the stored name and
            // is switched to again.
            microphoneUID_.clear();
        }
    } else if (microphone->name != microphoneUID_) {
        // The name is stored only after the switch succeeded, so a refused microphone is not taken
        // for the one recorded.
        if (microphone->channels < 1 || !capture_->switchMicrophone(microphone->name)) {
            return false;
        }
        microphoneUID_ = microphone->name;
    }
    log_("default input changed — the capture follows it, the computer's sound records on");
    return true;
}

void AggregateCaptureEngine::removeDeviceChangeListeners() { deviceListeners_.reset(); }

void AggregateCaptureEngine::startDiagnosticLogger() {
    if (diagnosticTimer_) {
        diagnosticTimer_->cancel();
    }
    std::weak_ptr<AggregateCaptureEngine> weak = weak_from_this();
    diagnosticTimer_ = environment_.controlQueue->every(5, 5, [weak] {
        if (auto self = weak.lock()) {
            self->diagnosticTick();
        }
    });
}

// Reads and clears the peak under one lock, so no block's peak falls between two lines. The peak
// covers the time since the last line, the callback counts the time since activate().
void AggregateCaptureEngine::diagnosticTick() {
    int callbacks = 0;
    int raw = 0;
    Date lastNonZero;
    float peak = 0;
    {
        std::lock_guard guard(stateLock_);
        callbacks = callbackCount_;
        raw = rawCallbackCount_;
        lastNonZero = lastNonZeroTime_;
        peak = maxSystemPeakSinceLog_;
        maxSystemPeakSinceLog_ = 0;
    }
    const auto quiet = static_cast<long long>(secondsBetween(lastNonZero, environment_.clock->now()));
    log_(fmt::format("aggregate alive: {} callbacks (raw={}), rate={}Hz, quiet={}s, sysPeak={:.4f}", callbacks, raw,
                     static_cast<int>(aggregateSampleRate_), quiet, peak));
}

}  // namespace kavrel
