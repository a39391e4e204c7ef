#pragma once

#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace kavrel {

/// A recorder without audio hardware: every `chunkInterval` seconds (on the injected clock)
/// while recording it makes a chunk of `chunkBytes` bytes that all hold the chunk's sequence
/// number modulo 251, hands it to the upload worker, announces it (48000 Hz, 1 channel) and
/// reports random levels. Fixed device lists, stored permissions, failure switches for tests.
///
/// Any thread may call it. Callbacks are made after the lock is released: state changes on
/// the caller's thread, chunks and levels on the chunk loop's thread. `stop()` waits for the
/// chunk loop to end, so the final chunk is the last one and `stopped` follows it. Must be
/// owned by a `std::shared_ptr` (see `create`): the chunk loop holds it weakly.
class MockRecorder final : public NativeRecorder, public std::enable_shared_from_this<MockRecorder> {
public:
    struct Behavior {
        double chunkInterval;  ///< seconds between two chunk ticks
        std::int64_t chunkBytes;
        bool failStart;
        bool failPause;
        int failResumeTimes;  ///< how many `resume()` calls fail before one succeeds
        PermissionState micPermission;
        PermissionState systemAudioPermission;
    };

    static std::shared_ptr<MockRecorder> create(Behavior behavior, std::shared_ptr<Clock> clock,
                                                std::shared_ptr<UploadWorker> uploader);
    ~MockRecorder() override;
    MockRecorder(const MockRecorder&) = delete;
    MockRecorder& operator=(const MockRecorder&) = delete;

    /// Replaces the upload worker the chunks go to.
    void attachUploader(std::shared_ptr<UploadWorker> uploader);

    std::string currentMicrophoneId() const;
    std::string currentOutputId() const;
    SystemAudioMode currentSystemAudioMode() const;

    void setEventHandlers(RecorderEventHandlers handlers) override;
    PermissionState checkMicrophonePermission() override;
    /// `notDetermined` becomes `granted`; `denied` stays.
    PermissionState requestMicrophonePermission() override;
    PermissionState checkSystemAudioPermission() override;
    PermissionState requestSystemAudioPermission() override;
    std::vector<AudioDevice> listMicrophones() override;
    std::vector<AudioDevice> listOutputDevices() override;
    std::vector<AudioDevice> listSystemAudioSources() override;
    /// Begins a new recording numbered from 1 (ending a chunk loop that still runs).
    std::expected<void, RecorderError> start(const StartRecordingInput& input) override;
    /// While recording: ends the chunk loop, emits the next sequence as the final chunk, reports
    /// `stopped` and answers that sequence. When nothing records it emits nothing, reports
    /// `stopped` and answers the last sequence made. Never fails.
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

    // Events that only tests and demonstrations cause.
    void simulateSilentAudio();
    void simulateDeviceLoss();
    void simulateInterruption();
    void simulateNetworkOffline();
    void simulateNetworkOnline();

private:
    struct Private {};

public:
    MockRecorder(Private, Behavior behavior, std::shared_ptr<Clock> clock, std::shared_ptr<UploadWorker> uploader);

private:
    void startChunkLoop();
    /// Ends the running chunk loop and waits for it (unless called from the loop itself).
    void stopChunkLoop();
    static void runChunkLoop(std::weak_ptr<MockRecorder> weakSelf, std::shared_ptr<Clock> clock);
    /// One pass of the loop after its sleep.
    void tick(std::mt19937& random);
    void emitChunk(std::int64_t sequence, bool isFinal);
    void reportState(const RecorderStateChange& change);
    RecorderEventHandlers handlers() const;
    std::shared_ptr<UploadWorker> uploader() const;

    const Behavior behavior_;
    const std::shared_ptr<Clock> clock_;

    mutable std::mutex lock_;
    RecorderEventHandlers handlers_;
    std::shared_ptr<UploadWorker> uploader_;
    Task chunkTask_;
    std::int64_t sequence_ = 0;
    bool active_ = false;
    bool paused_ = false;
    int resumeFailuresLeft_;
    PermissionState micPermissionState_;
    PermissionState systemPermissionState_;
    std::string currentMicrophoneId_ = "mock-mic-builtin";
    std::string currentOutputId_ = "mock-out-speakers";
    SystemAudioMode currentSystemAudioMode_ = SystemAudioMode::system;
};

}  // namespace kavrel
