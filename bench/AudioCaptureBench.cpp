// CPU and memory of a real-time capture: the recorder capturing microphone and system sound from
// the sound server on the aggregate path, mixing, AAC encoding, cutting chunks and handing them
// to the upload worker (which stores and "uploads" them to an in-memory client), for ten minutes.
// Prints user+system CPU seconds per minute of audio, the share of one core, and the peak RSS
// during the capture (goal: under 1% of one core). The in-memory client keeps every chunk, about
// 0.7 MiB a minute of the figure. KAVREL_BENCH_VERBOSE=1 prints the memory every ten seconds. Needs a sound server; with the test server's null sinks it plays
// a tone into each:
//
//   bash scripts/with-test-services.sh build/bench/AudioCaptureBench [seconds, default 600]

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChunkCollectingBackend.hpp"

#include <cstdio>
#include <fstream>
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
/// One "Name:  value kB" line of /proc/self/status, in MiB.
double statusMiB(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name + ":")) {
            return std::atof(line.c_str() + name.size() + 1) / 1024.0;
        }
    }
    return 0;
}
/// Starts the peak RSS afresh from here (Linux's clear_refs "5").
void resetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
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

    resetPeakRss();
    const double cpuBefore = cpuSeconds();
    if (auto started = recorder->start(input); !started) {
        std::fprintf(stderr, "capture failed: %s\n", NativeCaptureRecorder::describe(started.error()).c_str());
        return 1;
    }
    const std::string engine = recorder->diagnosticsSnapshot()["engine"];
    for (double waited = 0; waited < duration; waited += 10) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(10.0, duration - waited)));
        if (std::getenv("KAVREL_BENCH_VERBOSE") != nullptr) {
            std::printf("%.0f s: %.1f MiB private, %.1f MiB shared\n", waited + 10, statusMiB("RssAnon"), statusMiB("RssShmem"));
        }
    }
    const auto last = recorder->stop();
    const double cpu = cpuSeconds() - cpuBefore;
    const auto state = recorder->runtimeState();

    std::printf("captured: %.0f s on %s, %lld chunks, %lld bytes encoded\n", duration, engine.c_str(),
                static_cast<long long>(last.value_or(0)), static_cast<long long>(state.totalBytesEncoded));
    std::printf("cpu: %.3f s user+system = %.3f s per minute of audio = %.3f%% of one core (goal: under 1%%)\n", cpu,
                cpu / (duration / 60.0), 100.0 * cpu / duration);
    // The sound server's shared memory pool counts towards the RSS as its pages are touched.
    std::printf("peak rss during the capture: %.1f MiB (at the end: %.1f MiB private, %.1f MiB shared with the sound server)\n",
                statusMiB("VmHWM"), statusMiB("RssAnon"), statusMiB("RssShmem"));
    return 0;
}
