#pragma once

// CPU time and wake-ups of this process and of a command the benchmark runs beside it, from the
// kernel's own accounting (getrusage, wait4).

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kavrel::bench {

struct Usage {
    double cpuSeconds = 0;  // user + system
    long contextSwitches = 0;  // voluntary + involuntary: how often it was woken or put aside
    long peakRssKiB = 0;

    Usage operator-(const Usage& earlier) const {
        return {cpuSeconds - earlier.cpuSeconds, contextSwitches - earlier.contextSwitches, peakRssKiB};
    }
};

inline Usage usageOf(const rusage& usage) {
    return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            usage.ru_nvcsw + usage.ru_nivcsw, usage.ru_maxrss};
}

/// This process so far, every thread included.
inline Usage selfUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usageOf(usage);
}

/// A command started beside the benchmark; `finish` (or `stop`, which first sends SIGINT, the
/// way a user ends an ffmpeg capture) waits for it and reads its usage.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
        std::vector<char*> argv;
        for (auto& argument : arguments_) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = 0;
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    /// Waits for the end; the exit status (-1 when it never started or was killed).
    int finish(Usage& usage) {
        if (pid_ <= 0) {
            return -1;
        }
        int status = 0;
        rusage raw{};
        ::wait4(pid_, &status, 0, &raw);
        pid_ = 0;
        usage = usageOf(raw);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int stop(Usage& usage) {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
        }
        return finish(usage);
    }

private:
    std::vector<std::string> arguments_;
    pid_t pid_ = 0;
};

}  // namespace kavrel::bench
