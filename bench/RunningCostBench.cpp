// What the application costs while it runs, measured from outside the way the desktop sees it,
// against what it must cost, in one run:
//   - at rest, signed in, on the dashboard: against a bare Qt Widgets window (the start
//     benchmark's own);
//   - recording on the mock backend with the real capture recorder: against the recorder alone,
//     recording the same speech from the same sound server;
//   - both with the main window shown and then closed (the close is checked: the window must be
//     gone).
// The application and its reference run side by side and are read in the same windows of time
// (about 20 s each), so that whatever else the machine does weighs on both alike: the ratio is
// not decided by the load of the moment. CPU time (user + system) and wake-ups (context switches
// of every thread) are read from /proc; frames sent to the screen come from the X server's damage
// reports on each top-level window of the process, on a private Xvfb. Each figure is of the
// measured process alone; a ratio is the application's figure over the reference's, printed only
// where the reference was measured as enough of its units (CPU clock ticks, context switches,
// frames) for a ratio to mean something; where it is near none the difference is printed
// instead. A process that ends before its measurement is over or does not end well when asked, a
// close that does not happen or a missing sound server ends the benchmark with status 1: no
// figure is printed for what was not measured. A long run (--minutes) records for an hour or more
// and prints the memory minute by minute, to show whether it levels off and, where it does not,
// which mappings grew. Usage below. The side-by-side runner (processes, the private display, the
// windows read for both) is SideBySideRunner.hpp; the verdicts printed from its figures are
// RunningCostVerdicts.hpp.

#include "Platform/Audio/PulseAudioSystem.hpp"
#include "bench/BenchArguments.hpp"
#include "bench/BenchCapture.hpp"
#include "bench/ProcTotals.hpp"
#include "bench/RunningCostVerdicts.hpp"
#include "bench/SideBySideRunner.hpp"
#include "bench/SpeechSource.hpp"
#include "bench/WindowFrameCounter.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kavrel;
using namespace kavrel::bench;
namespace fs = std::filesystem;

namespace {

// MARK: the references, run as children of the benchmark

int runRecorderAlone() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable()) return 2;
    bench::BenchCapture capture(audio);
    const auto& recorder = capture.recorder;
    const auto& input = capture.input;
    if (auto started = recorder->start(input); !started) {
        std::fprintf(stderr, "capture failed: %s\n", NativeCaptureRecorder::describe(started.error()).c_str());
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    (void)recorder->stop();
    return 0;
}

/// Speech played into the test server's speakers (the far side, English) and its microphone
/// (the near side, Dutch) while the recordings are measured; nothing on another server.
class SpeechPlayers {
public:
    /// Makes `seconds` of each voice in `folder` and starts playing them when the sound server
    /// is the test server (`onTestServer`).
    SpeechPlayers(const fs::path& folder, double seconds, bool onTestServer) : folder_(folder) {
        if (!onTestServer) return;
        const auto farSpeech = bench::speech(seconds, "en", bench::englishSpeech, 0.4f);
        const auto nearSpeech = bench::speech(seconds, "nl", bench::dutchSpeech, 0.4f);
        for (const auto& [name, samples, channels] :
             {std::tuple{"far.wav", &farSpeech, 2}, std::tuple{"near.wav", &nearSpeech, 1}}) {
            std::ofstream out(folder / name, std::ios::binary);
            audiotest::writeWavHeader(out, static_cast<std::uint32_t>(samples->size()), channels);
            audiotest::writeWavSamples(out, *samples, channels);
        }
        far_.emplace(command(audiotest::speakers, "far.wav"), std::map<std::string, std::string>{}, log());
        near_.emplace(command(audiotest::microphoneFeed, "near.wav"), std::map<std::string, std::string>{}, log());
        audiotest::waitForPlayback(2);
    }

    fs::path log() const { return folder_ / "paplay.log"; }
    /// Both players still play: one that stopped early left the recording to measure silence.
    bool playing() { return (!far_ || far_->running()) && (!near_ || near_->running()); }
    /// Starts a player whose file has ended again: a long run loops its speech.
    void keepPlaying() {
        if (far_ && !far_->running()) far_.emplace(command(audiotest::speakers, "far.wav"), std::map<std::string, std::string>{}, log());
        if (near_ && !near_->running())
            near_.emplace(command(audiotest::microphoneFeed, "near.wav"), std::map<std::string, std::string>{}, log());
    }

private:
    std::vector<std::string> command(const char* device, const char* file) const {
        return {"paplay", std::string("--device=") + device, (folder_ / file).string()};
    }

    fs::path folder_;
    std::optional<Process> far_, near_;
};

/// The application's own folders, as on a machine whose sound was tested before and whose user
/// has read this version's release notes: the first sign-in then goes to the dashboard, not to
/// the audio test, and no "what's new" dialog stays open over the recording being measured.
std::map<std::string, std::string> appEnvironment(const fs::path& home, const std::string& display,
                                                  const std::string& script) {
    for (const char* folder : {"data", "config", "cache", "runtime"}) fs::create_directories(home / folder);
    fs::create_directories(home / "config" / "Kavrey");
    for (const auto& folder : {home / "runtime", home / "config" / "Kavrey"})
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path preferences = home / "config" / "Kavrey" / "preferences.json";
    std::ofstream(preferences) << R"({"kavrel_audio_setup_done":true,"kavrel_last_seen_release":")"
                               << KAVREL_APP_VERSION << R"("})";
    fs::permissions(preferences, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
            {"DISPLAY", display},
            {"QT_QPA_PLATFORM", "xcb"},
            {"KAVREL_BACKEND", "mock"},
            {"KAVREL_DEMO_SCRIPT", script}};
}

constexpr const char* usage =
    "usage: bash scripts/with-test-services.sh build/bench/RunningCostBench [seconds]\n"
    "       bash scripts/with-test-services.sh build/bench/RunningCostBench --minutes <minutes>\n"
    "       RunningCostBench --child recorder\n"
    "\n"
    "Measures, on a private Xvfb, for <seconds> each (default 60, 5 to 3600): the app signed in at\n"
    "rest on the dashboard with its window shown and then closed, beside the bare Qt Widgets window;\n"
    "the app recording with its window shown and then closed, beside the capture recorder alone\n"
    "recording the same speech. The app and its reference run side by side and are read in the same\n"
    "windows of time (about 20 s each). Prints CPU seconds per minute, wake-ups (context switches)\n"
    "per second and frames per second of each, read from outside (/proc, the X server's damage\n"
    "reports), and the app against its reference: a ratio, or the difference where the reference\n"
    "counted fewer than 10 (clock ticks, wake-ups, frames); the CPU ratio also window by window.\n"
    "Goals (the status is 1 when one is missed): at rest the app sends no frame to the screen, shown\n"
    "or closed (nothing repaints while nothing changes); recording, the app's CPU is at most 2.0\n"
    "times the recorder alone's with the window shown and 1.5 times with it closed, over the whole\n"
    "measurement. A program that fails, ends early or does not end well when asked ends the run with\n"
    "status 1. A sound server (PULSE_SERVER, as the script starts it) is required.\n"
    "KAVREL_BENCH_APP names another build of the app to measure; KAVREL_BENCH_KEEP=1 keeps the logs.\n"
    "\n"
    "--minutes <minutes> (default 60, 1 to 1440) records that long with the main window shown and\n"
    "prints the app's memory (VmRSS, anonymous, file, shared, from /proc) and CPU once a minute,\n"
    "the mappings whose resident memory grew most, and whether the memory levels off: over the\n"
    "second half the anonymous memory (what the app holds; file pages come and go with the\n"
    "machine's needs) grows at most 1.0 MiB an hour (status 1 when it does not, or the run is\n"
    "shorter than 8 minutes).\n"
    "\n"
    "--child recorder runs the capture recorder alone until SIGTERM.\n";

/// What every run needs: a folder of its own, the application to measure and a private X server
/// whose frames are counted.
struct Workbench {
    Workbench()
        : folder(fs::temp_directory_path() / ("kavrel-running-cost-" + std::to_string(::getpid()))),
          application(applicationToMeasure()),
          display((fs::create_directories(folder), folder / "xvfb.log")) {
        if (display.name().empty()) giveUp("Xvfb did not start (scripts/setup.sh installs it)");
        frames.emplace(display.name());
        if (!frames->ready()) giveUp("the virtual display has no damage extension");
    }

    static std::string applicationToMeasure() {
        const char* other = std::getenv("KAVREL_BENCH_APP");
        return other && *other ? other : KAVREL_APP_EXECUTABLE;
    }

    /// Removes the logs unless KAVREL_BENCH_KEEP asks to keep them.
    void finish() const {
        if (std::getenv("KAVREL_BENCH_KEEP") == nullptr) fs::remove_all(folder);
        else std::printf("logs kept in %s\n", folder.c_str());
    }

    fs::path folder;
    std::string application;
    VirtualDisplay display;
    std::optional<bench::WindowFrameCounter> frames;
};

/// Whether `audio` is the test server with its virtual devices, into which the speech is played.
bool onTestServer(PulseAudioSystem& audio) {
    return audio.defaults().value_or(AudioServerDefaults{}).defaultSinkName == audiotest::speakers;
}

/// A sound server to record from, or the end of the benchmark.
std::shared_ptr<PulseAudioSystem> requireSoundServer() {
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable()) giveUp("recording: no sound server reachable; run through scripts/with-test-services.sh");
    return audio;
}

int measureAll(double seconds) {
    Workbench workbench;
    const fs::path& folder = workbench.folder;
    const std::string& application = workbench.application;
    const VirtualDisplay& display = workbench.display;
    bench::WindowFrameCounter& frames = *workbench.frames;
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::printf("%s\n%.0f s per measurement, on %s; cpu per minute of wall time, wake-ups = context switches\n\n",
                application.c_str(), seconds, display.name().c_str());

    // At rest: the signed-in application with its window shown and closed, each beside the bare
    // window in the same windows of time.
    SideBySide restShown, restClosed;
    {
        const fs::path bareLog = folder / "bare.log";
        Process window({KAVREL_BARE_WINDOW}, {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}}, bareLog);
        const fs::path log = folder / "app-idle.log";
        Process app({application}, appEnvironment(folder / "idle", display.name(), "login"), log);
        if (!waitForWindows(frames, window.pid(), 1, 20)) giveUp("the bare window did not show: see " + bareLog.string());
        if (!waitForWindows(frames, app.pid(), 1, 30)) giveUp("the application showed no window: see " + log.string());
        // The demonstration script signs in after two seconds; the dashboard then fills.
        std::this_thread::sleep_for(std::chrono::seconds(15));
        restShown = measureSideBySide(frames, app.pid(), window.pid(), seconds);
        requireRunning(app, "the application", log);
        requireRunning(window, "the bare window", bareLog);
        if (!closeMainWindow(frames, app.pid(), 10)) giveUp("the main window did not close: see " + log.string());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        restClosed = measureSideBySide(frames, app.pid(), window.pid(), seconds);
        requireRunning(app, "the application", log);
        requireRunning(window, "the bare window", bareLog);
        requireEndsWell(app, "the application", log);
        requireEndsWell(window, "the bare window", bareLog, true);
    }
    printSideBySide("app signed in, at rest, shown", "bare Qt window, meanwhile", "at rest, shown, against bare", restShown);
    printSideBySide("app signed in, at rest, closed", "bare Qt window, meanwhile", "at rest, closed, against bare",
                    restClosed);
    const Rate shownFrames = restShown.oursTotal().framesPerSecond();
    const Rate closedFrames = restClosed.oursTotal().framesPerSecond();
    const bool restIsStill = shownFrames.counted == 0 && closedFrames.counted == 0;
    std::printf("goal: no frame at rest: %.2f frames/s shown, %.2f closed: %s\n\n", shownFrames.value,
                closedFrames.value, restIsStill ? "met" : "MISSED");

    // Recording: the application recording, window shown and closed, each beside the recorder
    // alone recording the same speech from the same server in the same windows of time.
    const auto audio = requireSoundServer();
    std::optional<SpeechPlayers> speech;
    speech.emplace(folder, 2 * seconds + 120, onTestServer(*audio));
    SideBySide recordingShown, recordingClosed;
    {
        const fs::path recorderLog = folder / "recorder.log";
        Process recorder({self, "--child", "recorder"}, {}, recorderLog);
        const fs::path log = folder / "app-recording.log";
        Process app({application}, appEnvironment(folder / "recording", display.name(), "record"), log);
        // Recording shows the live indicator beside the main window.
        if (!waitForWindows(frames, app.pid(), 2, 60)) {
            giveUp("recording: the live indicator did not show, so the app is not recording: see " + log.string());
        }
        // Past the start's own work (the first chunks, the devices' first levels).
        std::this_thread::sleep_for(std::chrono::seconds(15));
        requireRunning(recorder, "the recorder alone", recorderLog);
        recordingShown = measureSideBySide(frames, app.pid(), recorder.pid(), seconds);
        requireRunning(app, "the recording application", log);
        requireRunning(recorder, "the recorder alone", recorderLog);
        if (!closeMainWindow(frames, app.pid(), 10)) giveUp("the main window did not close: see " + log.string());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        recordingClosed = measureSideBySide(frames, app.pid(), recorder.pid(), seconds);
        requireRunning(app, "the recording application", log);
        requireRunning(recorder, "the recorder alone", recorderLog);
        requireEndsWell(app, "the recording application", log);
        requireEndsWell(recorder, "the recorder alone", recorderLog);
    }
    // The speech played through every measurement of the recording: a player that stopped
    // early left the recording to measure silence.
    if (!speech->playing()) giveUp("the speech player ended before the measurements were over: see " + speech->log().string());
    if (!workbench.display.running()) giveUp("the virtual display ended during the measurements: see " + (folder / "xvfb.log").string());
    printSideBySide("app recording, shown", "recorder alone, meanwhile", "recording, shown, against recorder",
                    recordingShown);
    printSideBySide("app recording, main window closed", "recorder alone, meanwhile",
                    "recording, closed, against recorder", recordingClosed);
    const bool recordingMet = printRecordingGoal(recordingShown, recordingClosed);
    speech.reset();
    workbench.finish();
    return restIsStill && recordingMet ? 0 : 1;
}

// MARK: a long recording

/// The memory figures of `pid` from /proc/<pid>/status, in kB by name ("VmRSS", "RssAnon", ...).
std::map<std::string, long> memoryStatus(pid_t pid) {
    std::map<std::string, long> figures;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        if (name.starts_with("Vm") || name.starts_with("Rss") || name == "Threads")
            figures[name] = std::atol(line.c_str() + colon + 1);
    }
    return figures;
}

/// The resident kB of each mapping of `pid` from /proc/<pid>/smaps: a file's mappings summed under
/// its path, the heap as "[heap]", an anonymous mapping (a thread's malloc arena, a stack, the
/// sound server's pool) under its start address, which stays while it grows.
std::map<std::string, long> residentByMapping(pid_t pid) {
    std::map<std::string, long> resident;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, current;
    while (std::getline(smaps, line)) {
        if (line.starts_with("Rss:")) {
            resident[current] += std::atol(line.c_str() + 4);
            continue;
        }
        // A mapping's first line: "start-end perms offset device inode [path]"; its fields are
        // lines of "Name: value", whose names hold no '-' before the colon.
        const auto dash = line.find('-');
        if (dash == std::string::npos || line.find(':') < dash) continue;
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        current = path.empty() ? "anonymous at " + range.substr(0, dash) : path;
    }
    return resident;
}

/// The least-squares slope of `values` over their indices (per step).
double slope(const std::vector<double>& values) {
    const double n = static_cast<double>(values.size());
    if (n < 2) return 0;
    double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = static_cast<double>(i);
        sumX += x;
        sumY += values[i];
        sumXY += x * values[i];
        sumXX += x * x;
    }
    return (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
}

/// Memory that grows more slowly than this over the run's second half has levelled off: a
/// tenth of what an unbounded cache of the recording's chunks would add.
constexpr double levelledOffMiBPerHour = 1.0;

/// Records for `minutes` with the main window shown, printing the app's memory and CPU once a
/// minute, then whether the memory levelled off over the second half and which mappings grew.
int recordForMinutes(int minutes) {
    Workbench workbench;
    const fs::path& folder = workbench.folder;
    bench::WindowFrameCounter& frames = *workbench.frames;
    std::printf("%s\nrecording for %d minutes with the main window shown, on %s\n\n", workbench.application.c_str(),
                minutes, workbench.display.name().c_str());
    const auto audio = requireSoundServer();
    // Two minutes of speech, played again each time it ends.
    SpeechPlayers speech(folder, 120, onTestServer(*audio));
    const fs::path log = folder / "app-recording.log";
    Process app({workbench.application}, appEnvironment(folder / "recording", workbench.display.name(), "record"), log);
    if (!waitForWindows(frames, app.pid(), 2, 60))
        giveUp("recording: the live indicator did not show, so the app is not recording: see " + log.string());
    std::this_thread::sleep_for(std::chrono::seconds(15));
    requireRunning(app, "the recording application", log);

    std::printf("%6s %10s %10s %10s %10s %8s %10s\n", "minute", "VmRSS MiB", "anon MiB", "file MiB", "shmem MiB",
                "threads", "cpu s/min");
    auto printRow = [&](int minute, double cpuSeconds) {
        const auto status = memoryStatus(app.pid());
        const auto mib = [&](const char* name) { return status.contains(name) ? status.at(name) / 1024.0 : 0.0; };
        std::printf("%6d %10.1f %10.1f %10.1f %10.1f %8ld %10.3f\n", minute, mib("VmRSS"), mib("RssAnon"),
                    mib("RssFile"), mib("RssShmem"), status.contains("Threads") ? status.at("Threads") : 0L, cpuSeconds);
        std::fflush(stdout);
        return std::pair{mib("VmRSS"), mib("RssAnon")};
    };
    std::vector<double> rss, anonymous;
    const auto record = [&](std::pair<double, double> memory) {
        rss.push_back(memory.first);
        anonymous.push_back(memory.second);
    };
    record(printRow(0, 0));
    const auto mappingsAtStart = residentByMapping(app.pid());
    auto cpuBefore = bench::procTotals(app.pid());
    for (int minute = 1; minute <= minutes; ++minute) {
        for (int second = 0; second < 60; ++second) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            speech.keepPlaying();
            requireRunning(app, "the recording application", log);
        }
        const auto cpuAfter = bench::procTotals(app.pid());
        record(printRow(minute, cpuAfter.cpuSeconds - cpuBefore.cpuSeconds));
        cpuBefore = cpuAfter;
    }
    const auto mappingsAtEnd = residentByMapping(app.pid());
    requireEndsWell(app, "the recording application", log);

    // The mappings that grew most over the run.
    std::vector<std::pair<long, std::string>> growth;
    for (const auto& [name, kB] : mappingsAtEnd) {
        const auto before = mappingsAtStart.find(name);
        growth.emplace_back(kB - (before == mappingsAtStart.end() ? 0 : before->second), name);
    }
    std::sort(growth.begin(), growth.end(), std::greater<>());
    std::printf("\nresident growth by mapping, minute 0 to %d (largest first):\n", minutes);
    for (std::size_t i = 0; i < std::min<std::size_t>(8, growth.size()) && growth[i].first > 0; ++i)
        std::printf("  %+8.2f MiB  %s\n", growth[i].first / 1024.0, growth[i].second.c_str());

    // The file pages in VmRSS come and go as the machine needs memory elsewhere; what the app
    // itself holds on to is its anonymous memory: that is what is judged.
    const std::size_t half = rss.size() / 2;
    const auto secondHalfPerHour = [&](const std::vector<double>& values) {
        return slope(std::vector<double>(values.begin() + static_cast<long>(half), values.end())) * 60;
    };
    const double perHour = secondHalfPerHour(anonymous);
    std::printf("\n");
    for (const auto& [name, values] : {std::pair{"VmRSS", &rss}, std::pair{"anonymous", &anonymous}}) {
        std::printf("%s: %.1f MiB at minute 0, %.1f at minute %zu, %.1f at minute %d; second half %+.2f MiB/hour\n",
                    name, values->front(), (*values)[half], half, values->back(), minutes, secondHalfPerHour(*values));
    }
    workbench.finish();
    if (rss.size() - half < 4) {
        std::printf("goal: memory levels off: too short to say (run 8 minutes or more): MISSED\n");
        return 1;
    }
    const bool level = perHour <= levelledOffMiBPerHour;
    std::printf("goal: memory levels off (anonymous memory grows at most %.1f MiB/hour over the second half): %s\n",
                levelledOffMiBPerHour, level ? "met" : "MISSED");
    return level ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments(argc, argv, usage);
    if (arguments.at(1) == "--child") {
        arguments.allowAtMost(2);
        if (arguments.at(2) != "recorder") arguments.fail("--child takes recorder");
        return runRecorderAlone();
    }
    try {
        if (arguments.at(1) == "--minutes") {
            arguments.allowAtMost(2);
            return recordForMinutes(static_cast<int>(arguments.integer(2, 60, 1, 1440, "minutes")));
        }
        arguments.allowAtMost(1);
        return measureAll(arguments.number(1, 60.0, 5.0, 3600.0, "seconds"));
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
