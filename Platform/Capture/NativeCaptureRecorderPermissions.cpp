// The recorder's permission checks and requests.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

namespace kavrel {

bool NativeCaptureRecorder::canOpenMicrophone() {
    CaptureRequest request;
    request.microphone = "";
    request.sampleRate = 0;
    auto capture = environment_.audio->openCapture(request, environment_.processingQueue, [](std::span<const AudioBlock>) {});
    if (!capture) {
        return false;
    }
    (*capture)->stop();
    return true;
}

bool NativeCaptureRecorder::probeAudioCapture() {
    return AggregateCaptureEngine::primeAudioCapturePermission(*environment_.audio, environment_.processingQueue);
}

PermissionState NativeCaptureRecorder::checkMicrophonePermission() {
    return canOpenMicrophone() ? PermissionState::granted : PermissionState::denied;
}

PermissionState NativeCaptureRecorder::requestMicrophonePermission() { return checkMicrophonePermission(); }

PermissionState NativeCaptureRecorder::checkSystemAudioPermission() {
    return probeAudioCapture() ? PermissionState::granted : PermissionState::denied;
}

PermissionState NativeCaptureRecorder::requestSystemAudioPermission() {
    if (!probeAudioCapture()) {
        return PermissionState::denied;
    }
    primeAudioCaptureTap();
    return PermissionState::granted;
}

void NativeCaptureRecorder::primeAudioCaptureTap() {
    if (environment_.audioTapDisabled()) {
        return;
    }
    std::weak_ptr<NativeCaptureRecorder> weak = weak_from_this();
    environment_.processingQueue->async([weak] {
        if (auto self = weak.lock()) {
            const bool allowed = self->probeAudioCapture();
            self->log(LogLevel::info, std::string("[tap] audio-capture permissie geprimed: ") +
                                          (allowed ? "toegestaan" : "geweigerd/onbeslist"));
        }
    });
}

PermissionState NativeCaptureRecorder::checkAudioCapturePermission() {
    if (environment_.audioTapDisabled()) {
        return PermissionState::granted;
    }
    const bool allowed = probeAudioCapture();
    log(LogLevel::info, std::string("[tap] audio-capture toestemming: ") +
                            (allowed ? "ja" : "nee — belgesprekken worden niet opgenomen"));
    return allowed ? PermissionState::granted : PermissionState::denied;
}

PermissionState NativeCaptureRecorder::requestAudioCapturePermission() {
    if (environment_.audioTapDisabled()) {
        return PermissionState::granted;
    }
    if (probeAudioCapture()) {
        return PermissionState::granted;
    }
    // No prompt exists that could grant it later, so there is nothing to wait for.
    log(LogLevel::warn, "[tap] audio-capture permissie niet verleend — belgesprekken worden niet opgenomen");
    return PermissionState::denied;
}

}  // namespace kavrel
