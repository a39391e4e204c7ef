// The recorder's permission checks and requests.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/MicrophoneAccess.hpp"

namespace kavrel {

bool NativeCaptureRecorder::probeAudioCapture() {
    return AggregateCaptureEngine::primeAudioCapturePermission(*environment_.audio, environment_.processingQueue);
}

// A desktop has no microphone permission of its own: only the sound server can refuse. Without
// any microphone there is nothing to refuse; the device check tells the user what is missing.
PermissionState NativeCaptureRecorder::checkMicrophonePermission() {
    switch (MicrophoneAccess(environment_.audio, environment_.processingQueue).probe("").answer) {
        case MicrophoneAccess::Answer::available:
        case MicrophoneAccess::Answer::missing:
            return PermissionState::granted;
        case MicrophoneAccess::Answer::refused:
            return PermissionState::denied;
        case MicrophoneAccess::Answer::unreachable:
            return PermissionState::notDetermined;
    }
    return PermissionState::notDetermined;
}

PermissionState NativeCaptureRecorder::requestMicrophonePermission() {
    const PermissionState state = checkMicrophonePermission();
    return state == PermissionState::notDetermined ? PermissionState::denied : state;
}

// A check never answers "denied": a failed probe (no output, no sound server) is not a refusal.
PermissionState NativeCaptureRecorder::checkSystemAudioPermission() {
    return probeAudioCapture() ? PermissionState::granted : PermissionState::notDetermined;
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
    return allowed ? PermissionState::granted : PermissionState::notDetermined;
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
