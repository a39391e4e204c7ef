// CPU and memory of a real-time capture: the capture engine recording microphone and system sound
// from the PulseAudio server, mixing, AAC encoding and cutting chunks, for ten minutes.
// Prints user+system CPU seconds per minute of audio, the share of one core, and the peak RSS
// (goal: under 1% of one core). Needs a sound server; with the test server's null sinks it
// plays a tone into each:
//
//   bash scripts/with-test-services.sh build/bench/AudioCaptureBench [seconds, default 600]

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "Platform/Capture/AggregateCaptureEngine.hpp"
#include "Platform/Capture/ChunkAccumulator.hpp"
#include "Platform/Capture/SystemAudioRing.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"

#include <cstdio>
#include <mutex>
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
        far.emplace(audiotest::speakers, 440, 0.3, 2, duration + 5);
        near.emplace(audiotest::microphoneFeed, 1000, 0.3, 1, duration + 5);
    }

    std::mutex lock;
    SystemAudioRing ring;
    ChunkAccumulator chunks;
    std::int64_t chunkCount = 0;
    auto encoder = ADTSAACEncoder::make();
    encoder->onEncodedData = [&](std::vector<std::uint8_t> bytes) {
        std::lock_guard guard(lock);
        if (chunks.append(bytes)) {
            ++chunkCount;
        }
    };
    auto engine = AggregateCaptureEngine::make(std::nullopt, [](const std::string&) {},
                                               {audio, std::make_shared<SystemClock>(), ThreadQueue::make("bench-control"),
                                                ThreadQueue::make("bench-io")});
    engine->onSystemBuffer = [&](std::span<float> buffer) {
        std::lock_guard guard(lock);
        ring.append(buffer);
    };
    engine->onMicBuffer = [&](std::span<float> buffer) {
        {
            std::lock_guard guard(lock);
            ring.mixInto(buffer);
        }
        encoder->encode(buffer);
    };

    const double cpuBefore = cpuSeconds();
    if (auto started = engine->start(); !started) {
        std::fprintf(stderr, "capture failed: %s\n", started.error().describe().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    engine->stop();
    encoder->flush();
    const double cpu = cpuSeconds() - cpuBefore;

    std::lock_guard guard(lock);
    std::printf("captured: %.0f s, %lld chunks, %lld bytes encoded\n", duration, static_cast<long long>(chunkCount),
                static_cast<long long>(chunks.totalBytesEncoded()));
    std::printf("cpu: %.3f s user+system = %.3f s per minute of audio = %.3f%% of one core (goal: under 1%%)\n", cpu,
                cpu / (duration / 60.0), 100.0 * cpu / duration);
    std::printf("peak rss: %.1f MiB\n", static_cast<double>(peakRssKilobytes()) / 1024.0);
    return 0;
}
