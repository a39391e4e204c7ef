#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/MeetingApplications.hpp"

#include <cstdlib>
#include <utility>
#include <fmt/format.h>

namespace kavrel {

NativeCaptureRecorder::Environment NativeCaptureRecorder::Environment::live(std::shared_ptr<AudioSystem> audio,
                                                                             std::shared_ptr<Clock> clock) {
    Environment environment;
    environment.audio = std::move(audio);
    environment.clock = std::move(clock);
    environment.processingQueue = ThreadQueue::make("kavrel-recorder");
    environment.makeQueue = [](const std::string& name) -> std::shared_ptr<SerialQueue> { return ThreadQueue::make(name); };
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
    return std::shared_ptr<NativeCaptureRecorder>(
        new NativeCaptureRecorder(std::move(uploader), std::move(logger), std::move(environment)));
}

NativeCaptureRecorder::NativeCaptureRecorder(std::shared_ptr<UploadWorker> uploader, std::shared_ptr<CoreLogger> logger,
                                             Environment environment)
    : uploader_(std::move(uploader)), logger_(std::move(logger)), environment_(std::move(environment)) {}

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

void NativeCaptureRecorder::log(LogLevel level, std::string message) const {
    if (logger_) {
        logger_->log(level, std::move(message));
    }
}

void NativeCaptureRecorder::setEventHandlers(RecorderEventHandlers handlers) {
    RecorderEventHandlers previous;
    std::lock_guard guard(lock_);
    previous = std::exchange(handlers_, std::move(handlers));
}

RecorderStateChange NativeCaptureRecorder::stateChange(RecorderState state) {
    RecorderStateChange change;
    change.state = state;
    return change;
}

void NativeCaptureRecorder::reportState(RecorderStateChange change) {
    std::function<void(const RecorderStateChange&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onStateChange;
    }
    if (handler) {
        handler(change);
    }
}

void NativeCaptureRecorder::reportAudioError(std::string code, std::string message) {
    std::function<void(const AudioErrorEvent&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onAudioError;
    }
    if (handler) {
        handler(AudioErrorEvent{std::move(code), std::move(message)});
    }
}

void NativeCaptureRecorder::reportLevels(double microphone, double system) {
    std::function<void(double, double)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onLevel;
    }
    if (handler) {
        handler(microphone, system);
    }
}

}  // namespace kavrel
