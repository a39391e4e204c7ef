#include "Platform/Capture/CaptureHealth.hpp"

namespace kavrel {

void CaptureHealth::reset() {
    consecutiveStaleChecks_ = 0;
    forceRestartCount_ = 0;
}

void CaptureHealth::watchFrom(std::int64_t sequence) { lastSequence_ = sequence; }

void CaptureHealth::chunkEmitted() { reset(); }

CaptureHealth::Decision CaptureHealth::tick(bool counting, std::int64_t sequence) {
    if (!counting) {
        return {};
    }
    if (sequence != lastSequence_) {
        consecutiveStaleChecks_ = 0;
        lastSequence_ = sequence;
        return {};
    }
    if (++consecutiveStaleChecks_ < staleTicksBeforeRestart) {
        return {};
    }
    if (forceRestartCount_ >= maxForceRestarts) {
        return {Decision::Kind::permanentStall, forceRestartCount_};
    }
    consecutiveStaleChecks_ = 0;
    return {Decision::Kind::restart, ++forceRestartCount_};
}

}  // namespace kavrel
