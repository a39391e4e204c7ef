#pragma once

#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kavrel::test {

/// A recorder whose answers a test sets and whose chunks a test makes. Like the capture engine
/// it hands every chunk to the upload worker before it announces it. Thread-safe.
class ScriptedRecorder final : public NativeRecorder {
public:
    struct Script {
        PermissionState microphone = PermissionState::granted;
        PermissionState microphoneAfterRequest = PermissionState::granted;
        PermissionState systemAudio = PermissionState::granted;
        std::vector<AudioDevice> microphones{AudioDevice{"mic-1", "Microfoon", AudioDevice::Kind::microphone, true, {}}};
        std::optional<RecorderError> startFailure;
        std::optional<RecorderError> pauseFailure;
        std::optional<RecorderError> resumeFailure;
        std::optional<RecorderError> stopFailure;
        /// Buffered audio that `stop` hands over as a final chunk.
        bool finalChunkOnStop = false;
        /// Runs inside `start` once capture runs, before it returns (chunks may be made there).
        std::function<void()> whileStarting;
        /// Runs inside `stop` before it hands over its last sequence (a stop a test holds).
        std::function<void()> whileStopping;
        /// The bytes of each chunk; 64 bytes of its sequence number when empty.
        std::function<std::vector<std::uint8_t>(std::int64_t sequence)> chunkBytes;
    };

    explicit ScriptedRecorder(std::shared_ptr<UploadWorker> uploader);

    void setScript(Script script);
    Script script() const;

    /// The next chunk of the recording: stored and queued by the uploader, then announced.
    void emitChunk();
    void emitStateChange(const RecorderStateChange& change);
    void emitAudioError(const AudioErrorEvent& error);

    int startCalls() const;
    int stopCalls() const;
    int pauseCalls() const;
    int microphoneRequests() const;
    int systemAudioChecks() const;
    std::optional<StartRecordingInput> lastStart() const;

    void setEventHandlers(RecorderEventHandlers handlers) override;
    PermissionState checkMicrophonePermission() override;
    PermissionState requestMicrophonePermission() override;
    PermissionState checkSystemAudioPermission() override;
    PermissionState requestSystemAudioPermission() override;
    std::vector<AudioDevice> listMicrophones() override;
    std::vector<AudioDevice> listOutputDevices() override;
    std::vector<AudioDevice> listSystemAudioSources() override;
    std::expected<void, RecorderError> start(const StartRecordingInput& input) override;
    std::expected<std::int64_t, RecorderError> stop() override;
    std::expected<void, RecorderError> pause() override;
    std::expected<void, RecorderError> resume() override;
    std::expected<void, RecorderError> switchMicrophone(const std::string& deviceId) override;
    std::expected<void, RecorderError> switchOutputDevice(const std::string& deviceId) override;
    std::expected<void, RecorderError> switchSystemAudioSource(SystemAudioMode mode,
                                                               const std::optional<std::string>& targetId) override;
    RecorderRuntimeState runtimeState() override;
    std::vector<std::int64_t> uploadedSequences() override;
    std::vector<std::int64_t> pendingSequences() override;
    std::vector<FailedChunk> failedChunks() override;
    std::map<std::string, std::string> diagnosticsSnapshot() override;

private:
    void makeChunk(bool isFinal);

    std::shared_ptr<UploadWorker> uploader_;
    mutable std::mutex lock_;
    Script script_;
    RecorderEventHandlers handlers_;
    bool recording_ = false;
    bool paused_ = false;
    std::int64_t lastSequence_ = 0;
    int startCalls_ = 0;
    int stopCalls_ = 0;
    int pauseCalls_ = 0;
    int microphoneRequests_ = 0;
    int systemAudioChecks_ = 0;
    std::optional<StartRecordingInput> lastStart_;
};

}  // namespace kavrel::test
