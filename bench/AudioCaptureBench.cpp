// CPU and memory of a real-time capture: the recorder capturing microphone and system sound from
// the sound server on the aggregate path, mixing, AAC encoding, cutting chunks and handing them
// to the upload worker (which stores and "uploads" them to an in-memory client), for ten minutes.
// Prints user+system CPU seconds per minute of audio, the share of one core, and the peak RSS
// (goal: under 1% of one core). Needs a sound server; with the test server's null sinks it plays
// a tone into each:
//
//   bash scripts/with-test-services.sh build/bench/AudioCaptureBench [seconds, default 600]

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChunkCollectingBackend.hpp"

#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace kavrel;

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
long peakRssKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}  // namespace

int main(int argc, char** argv) {
    const double duration = argc > 1 ? std::atof(argv[1]) : 600.0;
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable()) {
        std::fprintf(stderr, "no sound server reachable; run through scripts/with-test-services.sh\n");
        return 1;
    }
    std::optional<audiotest::TonePlayer> far;
    std::optional<audiotest::TonePlayer> near;
    if (audio->defaults().value_or(AudioServerDefaults{}).defaultSinkName == audiotest::speakers) {
        far.emplace(audiotest::speakers, 440, 0.3, 2, duration + 10);
        near.emplace(audiotest::microphoneFeed, 1000, 0.3, 1, duration + 10);
        audiotest::waitForPlayback(2);
    }

    auto clock = std::make_shared<SystemClock>();
    audiotest::ChunkCollectingBackend backend(clock, "bench-recording");
    auto recorder = NativeCaptureRecorder::make(backend.worker, std::make_shared<CoreLogger>(clock, 1000),
                                                NativeCaptureRecorder::Environment::live(audio, clock));
    StartRecordingInput input;
    input.recordingId = "bench-recording";
    input.systemAudioMode = SystemAudioMode::system;

    const double cpuBefore = cpuSeconds();
    if (auto started = recorder->start(input); !started) {
        std::fprintf(stderr, "capture failed: %s\n", NativeCaptureRecorder::describe(started.error()).c_str());
        return 1;
    }
    const std::string engine = recorder->diagnosticsSnapshot()["engine"];
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    const auto last = recorder->stop();
    const double cpu = cpuSeconds() - cpuBefore;
    const auto state = recorder->runtimeState();

    std::printf("captured: %.0f s on %s, %lld chunks, %lld bytes encoded\n", duration, engine.c_str(),
                static_cast<long long>(last.value_or(0)), static_cast<long long>(state.totalBytesEncoded));
    std::printf("cpu: %.3f s user+system = %.3f s per minute of audio = %.3f%% of one core (goal: under 1%%)\n", cpu,
                cpu / (duration / 60.0), 100.0 * cpu / duration);
    std::printf("peak rss: %.1f MiB\n", static_cast<double>(peakRssKilobytes()) / 1024.0);
    return 0;
}
