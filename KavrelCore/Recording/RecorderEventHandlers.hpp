#pragma once

#include "KavrelCore/Recording/AudioChunkEvent.hpp"
#include "KavrelCore/Recording/AudioErrorEvent.hpp"
#include "KavrelCore/Recording/NativeUploadEvent.hpp"
#include "KavrelCore/Recording/RecorderStateChange.hpp"

#include <functional>

namespace kavrel {

/// The five callbacks through which a recorder reports. An empty callback drops its events.
/// Each may be called from any thread and must not block.
struct RecorderEventHandlers {
    std::function<void(const AudioChunkEvent&)> onAudioChunk;
    std::function<void(const RecorderStateChange&)> onStateChange;
    std::function<void(const AudioErrorEvent&)> onAudioError;
    std::function<void(const NativeUploadEvent&)> onNativeUpload;
    /// Microphone level, then system-sound level, each from 0 to 1.
    std::function<void(double, double)> onLevel;
};

}  // namespace kavrel
