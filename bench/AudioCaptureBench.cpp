// CPU and memory of a real-time capture of speech: the recorder capturing microphone and system
// sound from the sound server on the aggregate path, mixing, AAC encoding, cutting chunks and
// handing them to the upload worker (which stores and "uploads" them to an in-memory client).
// Beside it, in the same run and on the same sound, `ffmpeg` does the same job: both sources
// from the server, mixed to mono 48 kHz, AAC at 96 kbit/s into an ADTS file.
//
// With the test server's null sinks it plays speech (espeak-ng: English as the far side into the
// speakers, Dutch as the near side into the microphone's sink). Prints, for each, CPU seconds per
// minute of audio (user + system, from the kernel's accounting), the share of one core and the
// context switches (wake-ups), then the ratio; and the recorder's peak RSS during the capture.
// The in-memory client keeps every chunk, about 0.7 MiB a minute of the RSS figure.
// KAVREL_BENCH_VERBOSE=1 prints the memory every ten seconds.
//
//   bash scripts/with-test-services.sh build/bench/AudioCaptureBench [seconds, default 600]

#include "Platform/Audio/PulseAudioSystem.hpp"
#include "bench/BenchArguments.hpp"
#include "bench/BenchCapture.hpp"
#include "bench/ProcessUsage.hpp"
#include "bench/SpeechSource.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"

#include <cstdio>
#include <fstream>
#include <thread>

using namespace kavrel;

namespace {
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
void printRow(const char* name, const bench::Usage& usage, double seconds) {
    std::printf("%-9s cpu %.3f s = %.3f s per minute of audio = %.3f%% of one core, %ld context switches (%.1f/s)\n",
                name, usage.cpuSeconds, usage.cpuSeconds / (seconds / 60.0), 100.0 * usage.cpuSeconds / seconds,
                usage.contextSwitches, static_cast<double>(usage.contextSwitches) / seconds);
}
constexpr const char* usage =
    "usage: bash scripts/with-test-services.sh build/bench/AudioCaptureBench [seconds]\n"
    "\n"
    "Captures <seconds> (default 600, 5 to 86400) of microphone and system sound from the sound server\n"
    "with the app's capture recorder (mix, AAC encoding, chunks into the upload worker), and beside it\n"
    "ffmpeg doing the same job on the same sound; on the test server's null sinks both hear speech.\n"
    "Prints CPU seconds per minute of audio and context switches of each, the ratios, and the\n"
    "recorder's peak memory. Goal: the recorder's CPU at most 0.40 of ffmpeg's (the status is 1 when\n"
    "it is missed or ffmpeg failed); its seconds a minute of audio are printed, not judged, as they\n"
    "depend on the machine and its load. KAVREL_BENCH_VERBOSE=1 prints the memory every ten seconds.\n";

}  // namespace

int main(int argc, char** argv) {
    const double duration = bench::BenchArguments(argc, argv, usage).onlySeconds(600.0, 5.0, 86400.0);
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable()) {
        std::fprintf(stderr, "no sound server reachable; run through scripts/with-test-services.sh\n");
        return 1;
    }
    const bool testServer = audio->defaults().value_or(AudioServerDefaults{}).defaultSinkName == audiotest::speakers;
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-capture-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::optional<bench::ChildProcess> far;
    std::optional<bench::ChildProcess> near;
    if (testServer) {
        const auto farSpeech = bench::speech(duration + 10, "en", bench::englishSpeech, 0.4f);
        const auto nearSpeech = bench::speech(duration + 10, "nl", bench::dutchSpeech, 0.4f);
        if (farSpeech.empty() || nearSpeech.empty()) {
            std::fprintf(stderr, "no speech: espeak-ng and ffmpeg are needed (scripts/setup.sh installs them)\n");
            return 1;
        }
        for (const auto& [name, samples, channels] : {std::tuple{"far.wav", &farSpeech, 2}, std::tuple{"near.wav", &nearSpeech, 1}}) {
            std::ofstream out(folder / name, std::ios::binary);
            audiotest::writeWavHeader(out, static_cast<std::uint32_t>(samples->size()), channels);
            audiotest::writeWavSamples(out, *samples, channels);
        }
        far.emplace(std::vector<std::string>{"paplay", std::string("--device=") + audiotest::speakers, (folder / "far.wav").string()});
        near.emplace(std::vector<std::string>{"paplay", std::string("--device=") + audiotest::microphoneFeed,
                                              (folder / "near.wav").string()});
        audiotest::waitForPlayback(2);
    }
    const auto defaults = audio->defaults().value_or(AudioServerDefaults{});
    std::string monitor;
    for (const auto& sink : audio->sinks()) {
        if (sink.name == defaults.defaultSinkName) {
            monitor = sink.monitorSourceName;
        }
    }

    bench::BenchCapture capture(audio);
    const auto& recorder = capture.recorder;
    const auto& input = capture.input;

    resetPeakRss();
    const auto before = bench::selfUsage();
    if (auto started = recorder->start(input); !started) {
        std::fprintf(stderr, "capture failed: %s\n", NativeCaptureRecorder::describe(started.error()).c_str());
        return 1;
    }
    // The same job by ffmpeg, at the same time: both sources as mono 48 kHz, mixed, AAC 96 kbit/s.
    bench::ChildProcess ffmpeg({"ffmpeg", "-v", "error", "-y", "-f", "pulse", "-sample_rate", "48000", "-channels", "1",
                                "-i", defaults.defaultSourceName, "-f", "pulse", "-sample_rate", "48000", "-channels", "1",
                                "-i", monitor, "-filter_complex", "amix=inputs=2:normalize=0", "-t",
                                std::to_string(duration), "-c:a", "aac", "-b:a", "96k", "-f", "adts",
                                (folder / "ffmpeg.aac").string()});
    const std::string engine = recorder->diagnosticsSnapshot()["engine"];
    for (double waited = 0; waited < duration; waited += 10) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(10.0, duration - waited)));
        if (std::getenv("KAVREL_BENCH_VERBOSE") != nullptr) {
            std::printf("%.0f s: %.1f MiB private, %.1f MiB shared\n", waited + 10, statusMiB("RssAnon"), statusMiB("RssShmem"));
        }
    }
    const auto last = recorder->stop();
    const auto ours = bench::selfUsage() - before;
    const auto state = recorder->runtimeState();
    bench::Usage theirs;
    const int ffmpegStatus = ffmpeg.finish(theirs);
    const auto ffmpegBytes = std::filesystem::exists(folder / "ffmpeg.aac") ? std::filesystem::file_size(folder / "ffmpeg.aac") : 0;
    std::filesystem::remove_all(folder);

    std::printf("captured: %.0f s of %s on %s, %lld chunks, %lld bytes encoded\n", duration,
                testServer ? "speech" : "whatever the server played", engine.c_str(),
                static_cast<long long>(last.value_or(0)), static_cast<long long>(state.totalBytesEncoded));
    printRow("recorder:", ours, duration);
    bool met = false;
    if (ffmpegStatus == 0) {
        printRow("ffmpeg:", theirs, duration);
        const double cpuRatio = ours.cpuSeconds / theirs.cpuSeconds;
        const double perMinute = ours.cpuSeconds / (duration / 60.0);
        // Both ran side by side on the same sound: their ratio holds on a loaded or a slow
        // machine, where the recorder's own seconds a minute do not.
        met = cpuRatio <= 0.40;
        std::printf("ratio recorder/ffmpeg: cpu %.2f, context switches %.2f\n", cpuRatio,
                    static_cast<double>(ours.contextSwitches) / static_cast<double>(std::max(theirs.contextSwitches, 1L)));
        std::printf("recorder: %.3f s a minute of audio on this machine now (not judged)\n", perMinute);
        std::printf("goal: cpu at most 0.40 of ffmpeg's: %s\n", met ? "met" : "MISSED");
        std::printf("ffmpeg wrote %ju bytes\n", static_cast<std::uintmax_t>(ffmpegBytes));
    } else {
        std::fprintf(stderr, "ffmpeg: the capture command failed (status %d): nothing to compare with\n", ffmpegStatus);
    }
    // The sound server's shared memory pool counts towards the RSS as its pages are touched.
    std::printf("peak rss during the capture: %.1f MiB (at the end: %.1f MiB private, %.1f MiB shared with the sound server)\n",
                statusMiB("VmHWM"), statusMiB("RssAnon"), statusMiB("RssShmem"));
    return met ? 0 : 1;
}
