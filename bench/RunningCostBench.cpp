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
// which mappings grew. Usage below.

#include "Platform/Audio/PulseAudioSystem.hpp"
#include "bench/BenchArguments.hpp"
#include "bench/BenchCapture.hpp"
#include "bench/ProcTotals.hpp"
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

extern char** environ;

using namespace kavrel;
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

// MARK: processes

/// A process started with its own environment, its output in a file; ended and reaped on
/// destruction.
class Process {
public:
    Process(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
            const fs::path& log, int displayFd = -1) {
        std::vector<std::string> variables;
        for (char** at = environ; *at; ++at) {
            const std::string entry(*at);
            if (!environment.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
        }
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    /// Whether it still runs; one that has ended is reaped here.
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = 0;
        return false;
    }

    /// Asks it to end (SIGTERM), and kills it when it has not after five seconds. The wait
    /// status of its end; -1 when it was not running (any more) or had to be killed.
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (const pid_t ended = ::waitpid(pid_, &status, WNOHANG); ended != 0) {
                pid_ = 0;
                return ended > 0 ? status : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return -1;
    }

private:
    pid_t pid_ = 0;
};

/// A private X server on a display number it picks itself.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const fs::path& log) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten",
                                                 "tcp"},
                        std::map<std::string, std::string>{}, log, pipeFds[1]);
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipeFds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    const std::string& name() const { return name_; }
    bool running() { return server_ && server_->running(); }

private:
    std::optional<Process> server_;
    std::string name_;
};

// MARK: measuring

/// One figure: the rate printed, and how many of its units (CPU clock ticks, context switches,
/// frames) were counted to make it.
struct Rate {
    double value = -1;
    long counted = 0;
};

/// What one process cost over some seconds, read from outside.
struct Figures {
    double cpuSeconds = 0;
    long wakeups = 0;
    double seconds = 0;
    bool valid = false;
    std::vector<bench::WindowFrameCounter::Window> windows;

    Rate cpuPerMinute() const {
        if (!valid || seconds <= 0) return {};
        return {cpuSeconds / seconds * 60, std::lround(cpuSeconds * static_cast<double>(::sysconf(_SC_CLK_TCK)))};
    }
    Rate wakeupsPerSecond() const {
        if (!valid || seconds <= 0) return {};
        return {static_cast<double>(wakeups) / seconds, wakeups};
    }
    Rate framesPerSecond() const {
        long frames = 0;
        for (const auto& window : windows) frames += window.frames;
        return {seconds > 0 ? static_cast<double>(frames) / seconds : 0, frames};
    }

    /// These figures and `later`'s together, as one stretch of time.
    void add(const Figures& later) {
        valid = (seconds == 0 || valid) && later.valid;
        cpuSeconds += later.cpuSeconds;
        wakeups += later.wakeups;
        seconds += later.seconds;
        for (const auto& window : later.windows) {
            const auto same = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == window.id; });
            if (same == windows.end()) {
                windows.push_back(window);
            } else {
                same->frames += window.frames;
                same->mapped = window.mapped;
            }
        }
    }
};

Figures between(const bench::ProcTotals& before, const bench::ProcTotals& after, double seconds,
                std::vector<bench::WindowFrameCounter::Window> windows) {
    Figures figures;
    figures.seconds = seconds;
    figures.windows = std::move(windows);
    figures.valid = before.valid && after.valid;
    if (!figures.valid) return figures;
    figures.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    figures.wakeups = after.contextSwitchesSince(before);
    return figures;
}

/// The application and its reference, running side by side, measured in the same windows of
/// time: whatever else the machine does meanwhile weighs on both alike, so their ratio is theirs.
struct SideBySide {
    std::vector<Figures> ours, theirs;  // one entry a window

    static Figures total(const std::vector<Figures>& windows) {
        Figures sum;
        for (const auto& window : windows) sum.add(window);
        return sum;
    }
    Figures oursTotal() const { return total(ours); }
    Figures theirsTotal() const { return total(theirs); }
};

/// A measurement is cut into windows of about this many seconds, each read for both processes
/// at its start and end: the ratio of each window shows how steady the comparison was.
constexpr double windowSeconds = 20;

SideBySide measureSideBySide(bench::WindowFrameCounter& frames, pid_t ours, pid_t theirs, double seconds) {
    SideBySide measured;
    const int count = std::max(1, static_cast<int>(std::lround(seconds / windowSeconds)));
    for (int window = 0; window < count; ++window) {
        const auto oursBefore = bench::procTotals(ours);
        const auto theirsBefore = bench::procTotals(theirs);
        const auto start = std::chrono::steady_clock::now();
        auto counted = frames.count(std::vector<pid_t>{ours, theirs}, seconds / count);
        const auto oursAfter = bench::procTotals(ours);
        const auto theirsAfter = bench::procTotals(theirs);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measured.ours.push_back(between(oursBefore, oursAfter, elapsed, std::move(counted[ours])));
        measured.theirs.push_back(between(theirsBefore, theirsAfter, elapsed, std::move(counted[theirs])));
    }
    return measured;
}

/// Waits up to `seconds` until `pid` has at least `count` windows on screen.
bool waitForWindows(bench::WindowFrameCounter& frames, pid_t pid, int count, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.25) {
        const auto windows = frames.windowsOf(pid);
        if (std::count_if(windows.begin(), windows.end(), [](const auto& w) { return w.mapped; }) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

/// Closes the largest window of `pid` on screen, as its close button would, and waits up to
/// `seconds` until it has left the screen; false when it never did.
bool closeMainWindow(bench::WindowFrameCounter& frames, pid_t pid, double seconds) {
    std::optional<bench::WindowFrameCounter::Window> largest;
    for (const auto& window : frames.windowsOf(pid)) {
        if (window.mapped && (!largest || window.width * window.height > largest->width * largest->height))
            largest = window;
    }
    if (!largest) return false;
    frames.close(largest->id);
    for (double waited = 0; waited < seconds; waited += 0.1) {
        const auto windows = frames.windowsOf(pid);
        const auto still = std::find_if(windows.begin(), windows.end(),
                                        [&](const auto& window) { return window.id == largest->id && window.mapped; });
        if (still == windows.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

/// Why the benchmark cannot go on; thrown so the children and the display are ended on the way out.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void giveUp(const std::string& message) { throw BenchFailure(message); }

/// Ends the benchmark when `process` is gone: what was measured of it is not what it says.
void requireRunning(Process& process, const char* what, const fs::path& log) {
    if (!process.running()) giveUp(std::string(what) + " ended before its measurement was over: see " + log.string());
}

void printFigures(const char* label, const Figures& figures) {
    std::printf("%-38s cpu %8.3f s/min   wake-ups %8.1f /s   frames %6.1f /s\n", label, figures.cpuPerMinute().value,
                figures.wakeupsPerSecond().value, figures.framesPerSecond().value);
    for (const auto& window : figures.windows) {
        std::printf("%-38s   window \"%s\" %dx%d%s: %.1f frames/s\n", "", window.title.c_str(), window.width,
                    window.height, window.mapped ? "" : " (closed by now)",
                    static_cast<double>(window.frames) / figures.seconds);
    }
}

/// A reference counted as fewer of its units than this is too near none for a ratio: its own
/// rounding moves the ratio by a tenth or more, and anything is "many times" almost nothing.
constexpr long fewestForRatio = 10;

/// The application's figure against the reference's: a ratio, or the difference (in the figure's
/// unit) where the reference is near none.
std::string compared(const Rate& ours, const Rate& theirs, const char* format) {
    if (ours.value < 0 || theirs.value < 0) return "n/a";
    char text[64];
    if (theirs.counted >= fewestForRatio) {
        std::snprintf(text, sizeof text, "x%.2f", ours.value / theirs.value);
    } else {
        std::snprintf(text, sizeof text, format, ours.value - theirs.value);
    }
    return text;
}

/// Both processes' figures over the whole measurement, their ratios, and the CPU ratio of each
/// window with the least and the largest of them.
void printSideBySide(const char* ours, const char* theirs, const char* label, const SideBySide& measured) {
    const Figures our = measured.oursTotal();
    const Figures their = measured.theirsTotal();
    printFigures(ours, our);
    printFigures(theirs, their);
    std::printf("%-38s cpu %s   wake-ups %s   frames %s\n", label,
                compared(our.cpuPerMinute(), their.cpuPerMinute(), "%+.3f s/min").c_str(),
                compared(our.wakeupsPerSecond(), their.wakeupsPerSecond(), "%+.1f /s").c_str(),
                compared(our.framesPerSecond(), their.framesPerSecond(), "%+.1f /s").c_str());
    std::printf("%-38s cpu in each window of %.0f s:", "", windowSeconds);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.ours.size(); ++i) {
        const Rate mine = measured.ours[i].cpuPerMinute();
        const Rate reference = measured.theirs[i].cpuPerMinute();
        std::printf(" %s", compared(mine, reference, "%+.3f s/min").c_str());
        if (mine.value >= 0 && reference.value > 0 && reference.counted >= fewestForRatio)
            ratios.push_back(mine.value / reference.value);
    }
    if (!ratios.empty()) {
        const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  (x%.2f to x%.2f)", *least, *most);
    }
    std::printf("\n");
}

/// What recording may cost against the recorder alone: the interface (the live indicator, the
/// record screen) adds at most half the recorder's CPU with the main window closed, at most as
/// much again with it shown.
constexpr double recordingClosedGoal = 1.5;
constexpr double recordingShownGoal = 2.0;

/// The recording's CPU against the recorder alone's in the same windows, over the whole
/// measurement; -1 when the recorder counted too few clock ticks for a ratio.
double recordingRatio(const SideBySide& measured) {
    const Rate app = measured.oursTotal().cpuPerMinute();
    const Rate recorder = measured.theirsTotal().cpuPerMinute();
    if (recorder.counted < fewestForRatio || app.value < 0 || recorder.value <= 0) return -1;
    return app.value / recorder.value;
}

/// Prints the recording's CPU against the recorder alone and whether it is within the goal; a
/// recorder measured as too few clock ticks for a ratio is judged as missed (run longer).
bool printRecordingGoal(const SideBySide& shown, const SideBySide& closed) {
    const double shownRatio = recordingRatio(shown);
    const double closedRatio = recordingRatio(closed);
    if (shownRatio < 0 || closedRatio < 0) {
        std::printf("goal: recording cpu at most x%.1f the recorder alone shown, x%.1f closed: not measured enough for "
                    "a ratio (run longer): MISSED\n",
                    recordingShownGoal, recordingClosedGoal);
        return false;
    }
    const bool met = shownRatio <= recordingShownGoal && closedRatio <= recordingClosedGoal;
    std::printf("goal: recording cpu at most x%.1f the recorder alone shown, x%.1f closed (each against the recorder "
                "in the same windows): x%.2f shown, x%.2f closed: %s\n",
                recordingShownGoal, recordingClosedGoal, shownRatio, closedRatio, met ? "met" : "MISSED");
    return met;
}

/// Ends `process`, which must end well when asked: with status 0, or, where `endedBySignal`
/// allows it (a program that keeps no handler), by the signal that asked.
void requireEndsWell(Process& process, const char* what, const fs::path& log, bool endedBySignal = false) {
    const int status = process.stop();
    const bool well = status >= 0 && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                                      (endedBySignal && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM));
    if (!well) giveUp(std::string(what) + " did not end well when asked: see " + log.string());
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
