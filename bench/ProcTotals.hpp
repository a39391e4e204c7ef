#pragma once

// CPU time and wake-ups of a running process, read from outside through /proc: what the kernel
// has charged it so far, every thread included.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace kavrel::bench {

struct ProcTotals {
    double cpuSeconds = 0;                  // utime + stime of the whole process
    std::map<long, long> contextSwitches;  // voluntary + involuntary, by thread id
    bool valid = false;

    /// Context switches since `earlier`, over the threads alive now: a thread that began in
    /// between counts whole, one that ended in between is gone from both sides.
    long contextSwitchesSince(const ProcTotals& earlier) const {
        long total = 0;
        for (const auto& [thread, count] : contextSwitches) {
            const auto before = earlier.contextSwitches.find(thread);
            total += count - (before == earlier.contextSwitches.end() ? 0 : before->second);
        }
        return total;
    }
};

/// The totals of `pid` now. The process's CPU time counts threads that have ended; its context
/// switches are kept by thread, for the threads alive now.
inline ProcTotals procTotals(pid_t pid) {
    ProcTotals totals;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return totals;
    // The command name may hold spaces: the fields after it start past the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return totals;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {  // field 3 is the state
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    totals.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
        long thread = 0;
        const std::string name = task.path().filename().string();
        std::from_chars(name.data(), name.data() + name.size(), thread);
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line)) {
            for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
                if (line.starts_with(key)) {
                    const auto at = line.find_first_not_of(" \t", std::string(key).size());
                    long value = 0;
                    if (at != std::string::npos) std::from_chars(line.data() + at, line.data() + line.size(), value);
                    totals.contextSwitches[thread] += value;
                }
            }
        }
    }
    totals.valid = !error;
    return totals;
}

}  // namespace kavrel::bench
