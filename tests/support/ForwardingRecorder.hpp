/*
 * A pass-through layer over a shared NativeRecorder: arguments, results and errors cross it
 * unchanged, and it keeps no recording state of its own. A derived class overrides single methods,
 * and the rest still reach the wrapped recorder.
 */
#pragma once

#include "KavrelCore/Recording/NativeRecorder.hpp"

#include <memory>

namespace kavrel::test {

/// A recorder that hands every call to another one: a test derives from it to change a few of
/// its answers and keeps the rest.
class ForwardingRecorder : public NativeRecorder {
public:
    // `inner` must not be null, since the forwarding methods use it without a check. Sharing
    // ownership keeps the wrapped recorder alive at least as long as this object.
    explicit ForwardingRecorder(std::shared_ptr<NativeRecorder> inner) : inner_(std::move(inner)) {}

    // The handlers go straight to the wrapped recorder, so its events don't pass through this
    // class. A derived class that wants to see or change events has to override this method and
    // wrap the handlers before passing them on.
    void setEventHandlers(RecorderEventHandlers handlers) override { inner_->setEventHandlers(std::move(handlers)); }
    PermissionState checkMicrophonePermission() override { return inner_->checkMicrophonePermission(); }
    PermissionState requestMicrophonePermission() override { return inner_->requestMicrophonePermission(); }
    PermissionState checkSystemAudioPermission() override { return inner_->checkSystemAudioPermission(); }
    PermissionState requestSystemAudioPermission() override { return inner_->requestSystemAudioPermission(); }
    std::vector<AudioDevice> listMicrophones() override { return inner_->listMicrophones(); }
    std::vector<AudioDevice> listOutputDevices() override { return inner_->listOutputDevices(); }
    std::vector<AudioDevice> listSystemAudioSources() override { return inner_->listSystemAudioSources(); }
    std::expected<void, RecorderError> start(const StartRecordingInput& input) override { return inner_->start(input); }
    std::expected<std::int64_t, RecorderError> stop() override { return inner_->stop(); }
    std::expected<void, RecorderError> pause() override { return inner_->pause(); }
    std::expected<void, RecorderError> resume() override { return inner_->resume(); }
    std::expected<void, RecorderError> switchMicrophone(const std::string& deviceId) override {
        return inner_->switchMicrophone(deviceId);
    }
    std::expected<void, RecorderError> switchOutputDevice(const std::string& deviceId) override {
        return inner_->switchOutputDevice(deviceId);
    }
    std::expected<void, RecorderError> switchSystemAudioSource(SystemAudioMode mode,
                                                               const std::optional<std::string>& targetId) override {
        return inner_->switchSystemAudioSource(mode, targetId);
    }
    // An override changes only what callers of this object see. The wrapped recorder knows nothing
    // of it and goes on using its own state.
    RecorderRuntimeState runtimeState() override { return inner_->runtimeState(); }
    std::vector<std::int64_t> uploadedSequences() override { return inner_->uploadedSequences(); }
    std::vector<std::int64_t> pendingSequences() override { return inner_->pendingSequences(); }
    std::vector<FailedChunk> failedChunks() override { return inner_->failedChunks(); }
    std::map<std::string, std::string> diagnosticsSnapshot() override { return inner_->diagnosticsSnapshot(); }

protected:
    // Lets an override reach the real behaviour, for example to call `inner().stop()` and then
    // alter the result. Calling plain `stop()` there would call the override again.
    NativeRecorder& inner() { return *inner_; }

private:
    std::shared_ptr<NativeRecorder> inner_;
};

}  // namespace kavrel::test
