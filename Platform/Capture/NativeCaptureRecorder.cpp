/*
 * Sets up and takes down the recorder and carries its events to the handlers. Each report fetches
 * the current handler set under the lock and calls it after release, doing nothing when that
 * handler is not set. Errors are put into words here, and those the user can act on get a cause.
 * The missing-microphone report also keeps a flag, so that repeated notices are said once.
 */
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/MeetingApplications.hpp"

#include <cstdlib>
#include <utility>
#include <fmt/format.h>

namespace kavrel {

namespace {
constexpr const char* noMicrophoneMessage = "no microphone input";
}  // namespace

NativeCaptureRecorder::Environment NativeCaptureRecorder::Environment::live(std::shared_ptr<AudioSystem> audio,
                                                                             std::shared_ptr<Clock> clock) {
    Environment environment;
    environment.audio = std::move(audio);
    environment.clock = std::move(clock);
    environment.processingQueue = ThreadQueue::make("kavrel-recorder");
    environment.makeQueue = [](const std::string& name) -> std::shared_ptr<SerialQueue> { return ThreadQueue::make(name); };
    // The variable is read at each call, not once when the environment is made.
    environment.audioTapDisabled = [] {
        const char* value = std::getenv("KAVREL_DISABLE_AUDIO_TAP");
        return value != nullptr && std::string_view(value) == "1";
    };
    environment.runningApplications = [] { return MeetingApplications::runningApplications(); };
    return environment;
}

std::shared_ptr<NativeCaptureRecorder> NativeCaptureRecorder::make(std::shared_ptr<UploadWorker> uploader,
                                                                   std::shared_ptr<CoreLogger> logger,
                                                                   Environment environment) {
    // The constructor is private, so `std::make_shared` could not reach it. Going through a shared
    // pointer is also what lets `shared_from_this` work.
    return std::shared_ptr<NativeCaptureRecorder>(
        new NativeCaptureRecorder(std::move(uploader), std::move(logger), std::move(environment)));
}

NativeCaptureRecorder::NativeCaptureRecorder(std::shared_ptr<UploadWorker> uploader, std::shared_ptr<CoreLogger> logger,
                                             Environment environment)
    : uploader_(std::move(uploader)), logger_(std::move(logger)), environment_(std::move(environment)) {}

// The health timer is cancelled before the captures are stopped. The lock is not taken, since a
// capture's callback may be waiting for it while the capture stops.
NativeCaptureRecorder::~NativeCaptureRecorder() {
    if (healthTimer_) {
        healthTimer_->cancel();
    }
    if (aggregateEngine_) {
        aggregateEngine_->stop();
    }
    if (microphoneCapture_) {
        microphoneCapture_->stop();
    }
    if (systemCapture_) {
        systemCapture_->stop();
    }
}

// The two codes that carry a text show it in quotes, so a failed start with the text "busy" gives
// startFailed("busy"); the others give their bare name.
std::string NativeCaptureRecorder::describe(const RecorderError& error) {
    switch (error.code) {
        case RecorderError::Code::startFailed:
            return fmt::format("startFailed(\"{}\")", error.text);
        case RecorderError::Code::resumeFailed:
            return fmt::format("resumeFailed(\"{}\")", error.text);
        case RecorderError::Code::permissionDenied:
            return "permissionDenied";
        case RecorderError::Code::noMicrophone:
            return "noMicrophone";
        case RecorderError::Code::notRecording:
            return "notRecording";
        case RecorderError::Code::engineStalledPermanent:
            return "engineStalledPermanent";
    }
    return "unknown";
}

std::optional<std::string> NativeCaptureRecorder::restartCause(const RecorderError& error) {
    switch (error.code) {
        case RecorderError::Code::noMicrophone:
            return std::string(noMicrophoneCause);
        case RecorderError::Code::permissionDenied:
            return std::string(microphoneDeniedCause);
        default:
            // The health check tries again at its next looks.
            return std::nullopt;
    }
}

void NativeCaptureRecorder::log(LogLevel level, std::string message) const {
    if (logger_) {
        logger_->log(level, std::move(message));
    }
}

void NativeCaptureRecorder::setEventHandlers(RecorderEventHandlers handlers) {
    auto replacement = std::make_shared<const RecorderEventHandlers>(std::move(handlers));
    std::lock_guard guard(lock_);
    // After the swap `replacement` holds the old set. It was declared before the guard, so it is
    // destroyed after the unlock, and destructors of captured objects cannot run into the held
    // lock.
    replacement.swap(handlers_);  // the previous ones are let go after the lock
}

// The returned pointer keeps its set alive through a call even when another thread replaces the
// handlers meanwhile. It is never null: the field starts with an empty set and is only swapped for
// a newly made one.
std::shared_ptr<const RecorderEventHandlers> NativeCaptureRecorder::currentHandlers() const {
    std::lock_guard guard(lock_);
    return handlers_;
}

RecorderStateChange NativeCaptureRecorder::stateChange(RecorderState state) {
    RecorderStateChange change;
    change.state = state;
    return change;
}

void NativeCaptureRecorder::reportState(RecorderStateChange change) {
    if (const auto handlers = currentHandlers(); handlers->onStateChange) {
        handlers->onStateChange(change);
    }
}

void NativeCaptureRecorder::reportAudioError(std::string code, std::string message, std::optional<std::string> cause) {
    if (const auto handlers = currentHandlers(); handlers->onAudioError) {
        handlers->onAudioError(AudioErrorEvent{std::move(code), std::move(message), std::move(cause)});
    }
}

void NativeCaptureRecorder::reportMicrophoneMissing(bool missing) {
    {
        // Comparing and setting the flag in one locked section lets only one of two captures that
        // notice the same change report it. The lock has to be released before reporting, because
        // `currentHandlers` takes the same non-recursive mutex.
        std::lock_guard guard(lock_);
        if (missing == microphoneReportedMissing_) {
            return;  // the user was told already (a new capture without one), or never
        }
        microphoneReportedMissing_ = missing;
    }
    if (missing) {
        log(LogLevel::warn, "microphone missing: no input but a monitor of an output — recording the system audio alone");
        // No cause is passed along here, unlike for a restart that failed for lack of a
        // microphone.
        reportAudioError("NO_MICROPHONE_INPUT", noMicrophoneMessage);
    } else {
        log(LogLevel::info, "microphone back: an input records again");
        // The return is told as a state change, not an error: the state is still recording, and
        // the reason tells it apart from an ordinary start.
        RecorderStateChange change = stateChange(RecorderState::recording);
        change.reason = std::string(microphoneBackReason);
        reportState(change);
    }
}

void NativeCaptureRecorder::reportLevels(double microphone, double system) {
    if (const auto handlers = currentHandlers(); handlers->onLevel) {
        handlers->onLevel(microphone, system);
    }
}

}  // namespace kavrel
