/*
 * Compares progress from tick to tick and decides when a stalled capture is restarted or given up.
 */
#include "Platform/Capture/CaptureHealth.hpp"

namespace kavrel {

void CaptureHealth::reset() {
    consecutiveStaleChecks_ = 0;
    forceRestartCount_ = 0;
}

void CaptureHealth::watchFrom(std::int64_t progress) { lastProgress_ = progress; }

void CaptureHealth::chunkEmitted() { reset(); }

CaptureHealth::Decision CaptureHealth::tick(bool counting, std::int64_t progress) {
    if (!counting) {
        return {};
    }
    // Forced restarts stay counted here; only a chunk or reset() clears them.
    if (progress != lastProgress_) {
        consecutiveStaleChecks_ = 0;
        lastProgress_ = progress;
        return {};
    }
    if (++consecutiveStaleChecks_ < staleTicksBeforeRestart) {
        return {};
    }
    // The stale count stays, so each further stale tick reports the permanent stall again.
    if (forceRestartCount_ >= maxForceRestarts) {
        return {Decision::Kind::permanentStall, forceRestartCount_};
    }
    consecutiveStaleChecks_ = 0;
    return {Decision::Kind::restart, ++forceRestartCount_};
}

}  // namespace kavrel
