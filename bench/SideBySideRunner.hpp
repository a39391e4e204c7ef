#pragma once

// Two programs run side by side and read in the same windows of time: whatever else the machine
// does meanwhile weighs on both alike, so the ratio of their figures is theirs. The processes
// (each started with its own environment and ended and reaped on the way out), a private X
// server whose frames are counted, and the figures each window reads from /proc for both.

#include "bench/ProcTotals.hpp"
#include "bench/SpawnArrays.hpp"
#include "bench/WindowFrameCounter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace kavrel::bench {

/// A process started with its own environment, its output in a file; ended and reaped on
/// destruction.
class Process {
public:
    Process(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
            const std::filesystem::path& log, int displayFd = -1) {
        std::vector<std::string> variables;
        for (char** at = environ; *at; ++at) {
            const std::string entry(*at);
            if (!environment.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
        }
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        const SpawnArrays spawn(arguments, std::move(variables));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
        if (posix_spawnp(&pid_, spawn.argv()[0], &actions, nullptr, spawn.argv(), spawn.envp()) != 0) pid_ = 0;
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
    explicit VirtualDisplay(const std::filesystem::path& log) {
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

inline Figures between(const bench::ProcTotals& before, const bench::ProcTotals& after, double seconds,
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

inline SideBySide measureSideBySide(bench::WindowFrameCounter& frames, pid_t ours, pid_t theirs, double seconds) {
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
inline bool waitForWindows(bench::WindowFrameCounter& frames, pid_t pid, int count, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.25) {
        const auto windows = frames.windowsOf(pid);
        if (std::count_if(windows.begin(), windows.end(), [](const auto& w) { return w.mapped; }) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

/// Closes the largest window of `pid` on screen, as its close button would, and waits up to
/// `seconds` until it has left the screen; false when it never did.
inline bool closeMainWindow(bench::WindowFrameCounter& frames, pid_t pid, double seconds) {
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

[[noreturn]] inline void giveUp(const std::string& message) { throw BenchFailure(message); }

/// Ends the benchmark when `process` is gone: what was measured of it is not what it says.
inline void requireRunning(Process& process, const char* what, const std::filesystem::path& log) {
    if (!process.running()) giveUp(std::string(what) + " ended before its measurement was over: see " + log.string());
}

/// Ends `process`, which must end well when asked: with status 0, or, where `endedBySignal`
/// allows it (a program that keeps no handler), by the signal that asked.
inline void requireEndsWell(Process& process, const char* what, const std::filesystem::path& log, bool endedBySignal = false) {
    const int status = process.stop();
    const bool well = status >= 0 && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                                      (endedBySignal && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM));
    if (!well) giveUp(std::string(what) + " did not end well when asked: see " + log.string());
}

}  // namespace kavrel::bench
