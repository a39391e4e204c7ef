#pragma once

// The real capture recorder as the benchmarks run it: microphone and system sound from the sound
// server, its chunks handed to an upload worker whose "uploads" an in-memory client keeps.

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/support/ChunkCollectingBackend.hpp"

#include <memory>

namespace kavrel::bench {

struct BenchCapture {
    explicit BenchCapture(std::shared_ptr<AudioSystem> audio)
        : clock(std::make_shared<SystemClock>()),
          backend(clock, "bench-recording"),
          recorder(NativeCaptureRecorder::make(backend.worker, std::make_shared<CoreLogger>(clock, 1000),
                                               NativeCaptureRecorder::Environment::live(std::move(audio), clock))) {
        input.recordingId = "bench-recording";
        input.systemAudioMode = SystemAudioMode::system;
    }

    std::shared_ptr<SystemClock> clock;
    audiotest::ChunkCollectingBackend backend;
    std::shared_ptr<NativeCaptureRecorder> recorder;
    StartRecordingInput input;
};

}  // namespace kavrel::bench
