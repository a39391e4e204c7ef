#pragma once

#include <cstdint>

namespace kavrel {

/// The health check's bookkeeping: how many ticks in a row saw the capture deliver nothing and
/// how many forced restarts in a row produced no chunk. Progress is sound taken in, silence
/// included: a quiet meeting encodes into chunks so small that none may close for minutes, and
/// is no stall. Two stale ticks call for a restart, up to three restarts in a row; after that
/// the stall is permanent. Not locked: its owner does.
class CaptureHealth {
public:
    static constexpr int staleTicksBeforeRestart = 2;
    static constexpr int maxForceRestarts = 3;

    struct Decision {
        enum class Kind { none, restart, permanentStall };
        Kind kind = Kind::none;
        /// The restart's number (1 to 3), or the restarts made before the permanent stall.
        std::int64_t count = 0;
    };

    /// A new recording: nothing counted.
    void reset();
    /// The check (re)starts: progress is measured from `progress` (frames taken in so far).
    void watchFrom(std::int64_t progress);
    /// Every chunk is progress: both counts start again.
    void chunkEmitted();
    /// One tick. `counting` is false while paused, stopping, restarting or not recording: such a
    /// tick counts nothing. A restart is counted as made when it is decided.
    Decision tick(bool counting, std::int64_t progress);

private:
    std::int64_t lastProgress_ = 0;
    std::int64_t consecutiveStaleChecks_ = 0;
    std::int64_t forceRestartCount_ = 0;
};

}  // namespace kavrel
