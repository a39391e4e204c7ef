#pragma once

#include "KavrelCore/Recording/AudioDevice.hpp"
#include "KavrelCore/Recording/FailedChunk.hpp"
#include "KavrelCore/Recording/PermissionState.hpp"
#include "KavrelCore/Recording/RecorderError.hpp"
#include "KavrelCore/Recording/RecorderEventHandlers.hpp"
#include "KavrelCore/Recording/RecorderRuntimeState.hpp"
#include "KavrelCore/Recording/StartRecordingInput.hpp"
#include "KavrelCore/Recording/SystemAudioMode.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// What produces the audio of a recording: the capture engine or the mock recorder.
///
/// Every operation but `setEventHandlers` may block: call them from a worker thread, never the
/// UI thread. For every chunk a recorder first hands the bytes to the upload worker (which puts
/// them on disk before it returns) and only then calls `onAudioChunk`. Handlers are called from
/// the recorder's own threads, never under its lock.
class NativeRecorder {
public:
    virtual ~NativeRecorder() = default;

    /// Replaces the whole set of callbacks; every later event goes to the new set.
    virtual void setEventHandlers(RecorderEventHandlers handlers) = 0;

    virtual PermissionState checkMicrophonePermission() = 0;
    virtual PermissionState requestMicrophonePermission() = 0;
    virtual PermissionState checkSystemAudioPermission() = 0;
    virtual PermissionState requestSystemAudioPermission() = 0;
    /// The permission of the capture path that taps other processes; granted unless a
    /// recorder knows better.
    virtual PermissionState checkAudioCapturePermission() { return PermissionState::granted; }
    virtual PermissionState requestAudioCapturePermission() { return checkAudioCapturePermission(); }

    virtual std::vector<AudioDevice> listMicrophones() = 0;
    virtual std::vector<AudioDevice> listOutputDevices() = 0;
    virtual std::vector<AudioDevice> listSystemAudioSources() = 0;

    /// When it returns, capture runs and chunks follow, numbered from 1.
    virtual std::expected<void, RecorderError> start(const StartRecordingInput& input) = 0;
    /// Ends capture, hands still-buffered audio over as a final chunk, reports `stopped`, and
    /// answers the sequence number of the last chunk made (0 when none was made).
    virtual std::expected<std::int64_t, RecorderError> stop() = 0;
    virtual std::expected<void, RecorderError> pause() = 0;
    virtual std::expected<void, RecorderError> resume() = 0;
    virtual std::expected<void, RecorderError> switchMicrophone(const std::string& deviceId) = 0;
    virtual std::expected<void, RecorderError> switchOutputDevice(const std::string& deviceId) = 0;
    virtual std::expected<void, RecorderError> switchSystemAudioSource(SystemAudioMode mode,
                                                                       const std::optional<std::string>& targetId) = 0;

    virtual RecorderRuntimeState runtimeState() = 0;
    virtual std::vector<std::int64_t> uploadedSequences() = 0;
    virtual std::vector<std::int64_t> pendingSequences() = 0;
    virtual std::vector<FailedChunk> failedChunks() = 0;
    /// Free-form facts for a recording's diagnostics.
    virtual std::map<std::string, std::string> diagnosticsSnapshot() = 0;
};

}  // namespace kavrel
