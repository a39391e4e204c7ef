#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace kavrel {

/// The last pair of levels the recorder measured, left by its threads for the UI thread to take
/// when it next draws. A pair not yet taken is replaced: the UI shows the sound of now, and a
/// level costs the UI thread nothing until it draws.
class LatestLevels {
public:
    /// Any thread.
    void store(double mic, double system) {
        std::lock_guard guard(lock_);
        pair_ = {mic, system};
    }
    /// The pair stored since the last take, if any.
    std::optional<std::pair<double, double>> take() {
        std::lock_guard guard(lock_);
        return std::exchange(pair_, std::nullopt);
    }

private:
    std::mutex lock_;
    std::optional<std::pair<double, double>> pair_;  // guarded by lock_
};

}  // namespace kavrel
