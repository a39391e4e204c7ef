/*
 * Reads the audio devices and permissions from the recorder on a background thread and publishes
 * each answer on the UI thread. Device lists are stored and signalled only when they differ from
 * the model's, and the selected microphone and output are then settled against the new lists.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"

#include <algorithm>

namespace kavrel {

namespace {

/// The default device's id, else the first device's, else "".
std::string preferredId(const std::vector<AudioDevice>& devices) {
    auto preferred = std::find_if(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.isDefault; });
    if (preferred != devices.end()) return preferred->id;
    return devices.empty() ? std::string() : devices.front().id;
}

}  // namespace

void AppModel::refreshDevices(std::function<void()> done) {
    assertUiThread();
    runInBackground(
        [this] {
            refreshDevicesBlocking();
            // A microphone plugged in ends a start refused for the lack of one.
            env_.coordinator()->recheckStartBlocker();
        },
        std::move(done));
}

// Queries the recorder on the calling thread and hops to the UI thread for each list, so it
// belongs on a background thread. Each list is published before the next query begins.
void AppModel::refreshDevicesBlocking() {
    auto& recorder = *env_.recorder();
    auto microphones = recorder.listMicrophones();
    onUiThread([this, microphones] {
        if (microphones_ == microphones) return;
        microphones_ = microphones;
        emit microphonesChanged();
    });
    auto outputs = recorder.listOutputDevices();
    onUiThread([this, outputs] {
        if (outputs_ == outputs) return;
        outputs_ = outputs;
        emit outputsChanged();
    });
    auto systemSources = recorder.listSystemAudioSources();
    onUiThread([this, systemSources = std::move(systemSources)]() mutable {
        if (systemSources_ != systemSources) {
            systemSources_ = std::move(systemSources);
            emit systemSourcesChanged();
        }
        // The microphone stays while it exists; the output follows the system's default.
        const bool micListed = std::any_of(microphones_.begin(), microphones_.end(),
                                           [&](const AudioDevice& d) { return d.id == selectedMicrophoneId_; });
        // With "a" selected and "b" (default) and "c" listed, "b" is chosen; if "a" is still
        // listed it stays, even when it is not the default. With no microphones the selection
        // becomes empty.
        if (selectedMicrophoneId_.empty() || !micListed) setSelectedMicrophoneId(preferredId(microphones_));
        setSelectedOutputId(preferredId(outputs_));
    });
}

void AppModel::requestSystemAudioPermission(std::function<void()> done) {
    assertUiThread();
    runInBackground(
        [this] {
            auto& recorder = *env_.recorder();
            const PermissionState systemAudio = recorder.requestSystemAudioPermission();
            onUiThread([this, systemAudio] { setSystemAudioPermission(systemAudio); });
            // Checked after the request has returned, so the published capture state is one read
            // after the user was asked.
            const PermissionState capture = recorder.checkAudioCapturePermission();
            onUiThread([this, capture] { setAudioCapturePermission(capture); });
        },
        std::move(done));
}

}  // namespace kavrel
