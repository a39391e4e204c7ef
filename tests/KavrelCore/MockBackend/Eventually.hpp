#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kavrel::test {

/// Waits (in real time, at most `limit`) until `condition` holds; for work that a background
/// thread finishes right after the test has let it go. Answers whether it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kavrel::test
