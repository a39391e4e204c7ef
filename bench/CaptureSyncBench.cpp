// Whether the two voices of a capture keep their places, and how much of them is lost, over a long
// recording on the test server (run it on a busy machine: that is where they part). Beeps every
// half second go into the speakers and into the microphone (two players: they start a little
// apart, and stay so); the capture engine records both. Prints where the computer's beeps lie
// against the microphone's beside them (the first minute, the last, and the spread of the
// minutes' medians), the beeps each voice lost, and by how much the microphone's frames fall
// short of the time they took to come.
//
//   bash scripts/with-test-services.sh build/bench/CaptureSyncBench [seconds, default 600]
//
// It runs no other recording beside it: what the sound server itself dropped is for
// RecordingTimeLineBench, whose plain `parecord` probes record the same sources.

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/AggregateCaptureEngine.hpp"
#include "bench/BenchArguments.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace kavrel;

namespace {
constexpr double beat = 0.5;
constexpr double beepSeconds = 0.05;

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

constexpr const char* usage =
    "usage: bash scripts/with-test-services.sh build/bench/CaptureSyncBench [seconds]\n"
    "\n"
    "Plays beeps every half second into the test server's speakers and microphone and records both\n"
    "with the capture engine for <seconds> (default 600, 30 to 86400). Prints the computer's beeps\n"
    "against the microphone's (first and last minute, spread of the minutes' medians, in ms), the\n"
    "beeps each voice lost and the microphone's frames short of the time they took.\n";
}  // namespace

int main(int argc, char** argv) {
    const double duration = bench::BenchArguments(argc, argv, usage).onlySeconds(600.0, 30.0, 86400.0);
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable() ||
        audio->defaults().value_or(AudioServerDefaults{}).defaultSinkName != audiotest::speakers) {
        std::fprintf(stderr, "not the test server; run through scripts/with-test-services.sh\n");
        return 1;
    }
    audiotest::BeepPlayer microphoneBeeps(audiotest::microphoneFeed, beat, beepSeconds, duration + 30);
    audiotest::BeepPlayer systemBeeps(audiotest::speakers, beat, beepSeconds, duration + 30);
    if (!microphoneBeeps.started() || !systemBeeps.started() || !audiotest::waitForPlayback(2)) {
        std::fprintf(stderr, "the beeps do not play\n");
        return 1;
    }

    std::mutex lock;
    std::vector<float> microphone;
    std::vector<float> system;
    double firstArrival = 0;
    double lastArrival = 0;
    auto engine = AggregateCaptureEngine::make(
        std::nullopt, [](const std::string& line) { std::printf("engine: %s\n", line.c_str()); },
        {audio, std::make_shared<SystemClock>(), ThreadQueue::make("sync-control"), ThreadQueue::make("sync-io")});
    engine->onSystemBuffer = [&](std::span<float> buffer) {
        std::lock_guard guard(lock);
        system.insert(system.end(), buffer.begin(), buffer.end());
    };
    engine->onMicBuffer = [&](std::span<float> buffer) {
        std::lock_guard guard(lock);
        const double now = steadyNow();
        firstArrival = microphone.empty() ? now - static_cast<double>(buffer.size()) / 48000 : firstArrival;
        lastArrival = now;
        microphone.insert(microphone.end(), buffer.begin(), buffer.end());
    };
    if (!engine->start() || !engine->waitForFirstSound(10)) {
        std::fprintf(stderr, "the capture did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    engine->stop();

    std::lock_guard guard(lock);
    // Where the beeps start, in seconds of the recording.
    const auto secondsOf = [](const std::vector<std::size_t>& frames) {
        std::vector<double> seconds;
        for (const std::size_t frame : frames) {
            seconds.push_back(static_cast<double>(frame) / 48000);
        }
        return seconds;
    };
    const auto ours = secondsOf(audiotest::BeepPlayer::onsets(microphone, beepSeconds));
    const auto theirs = secondsOf(audiotest::BeepPlayer::onsets(system, beepSeconds));
    // Each of the microphone's beeps with the computer's nearest one.
    std::optional<double> first;
    std::map<int, std::vector<double>> minutes;
    std::size_t paired = 0;
    for (const double at : ours) {
        const auto next = std::lower_bound(theirs.begin(), theirs.end(), at - beat / 2);
        if (next == theirs.end() || *next > at + beat / 2) {
            continue;
        }
        const double offset = *next - at;
        first = first.value_or(offset);
        // Half a beat off is the neighbouring beep: the offset wraps there.
        double moved = offset - *first;
        moved -= beat * std::round(moved / beat);
        minutes[static_cast<int>(at / 60)].push_back(moved);
        ++paired;
    }
    std::vector<double> medians;
    for (auto& [minute, moves] : minutes) {
        medians.push_back(median(moves));
    }
    const double seconds = static_cast<double>(microphone.size()) / 48000;
    const double expected = std::floor(seconds / beat);
    std::printf("recorded %.1f s; microphone beeps %zu, computer beeps %zu of %.0f, %zu paired\n", seconds, ours.size(),
                theirs.size(), expected, paired);
    if (!medians.empty()) {
        std::printf("computer against microphone, moved from its start (ms): first minute %.1f, last minute %.1f, "
                    "minutes' medians from %.1f to %.1f (spread %.1f)\n",
                    1000 * medians.front(), 1000 * medians.back(), 1000 * *std::min_element(medians.begin(), medians.end()),
                    1000 * *std::max_element(medians.begin(), medians.end()),
                    1000 * (*std::max_element(medians.begin(), medians.end()) - *std::min_element(medians.begin(), medians.end())));
        std::printf("per minute (ms):");
        for (const double value : medians) {
            std::printf(" %.1f", 1000 * value);
        }
        std::printf("\n");
    }
    std::printf("beeps lost: microphone %.0f, computer %.0f (a beep is %.0f ms a half second)\n",
                std::max(expected - static_cast<double>(ours.size()), 0.0),
                std::max(expected - static_cast<double>(theirs.size()), 0.0), 1000 * beepSeconds);
    std::printf("microphone frames short of the time they took to come: %.3f s of %.1f s\n",
                (lastArrival - firstArrival) - seconds, lastArrival - firstArrival);
    return 0;
}
