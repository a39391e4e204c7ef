#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kavrel::test {

/// Whether every thread of this process but the calling one waits for something (a sleep on a
/// test's clock, a lock, a queue, an answer): none runs or is ready to run. A thread just woken
/// or still working shows as running, also while a busy machine has not scheduled it, so a
/// harness that moves its clock only once this holds never runs ahead of its workers.
inline bool otherThreadsAtRest() {
    const auto self = std::to_string(::gettid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string tid = entry.path().filename().string();
        if (tid == self) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // the thread has ended meanwhile
        // "tid (name) state …": the name may hold spaces and parentheses, the state follows the last ")".
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state == 'R' || state == 'D') return false;
    }
    return !error;
}

}  // namespace kavrel::test
