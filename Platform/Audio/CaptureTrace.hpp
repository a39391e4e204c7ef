#pragma once

#include "Platform/Audio/StreamClock.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace kavrel {

/// A developer's record of what places a capture's streams: every block's arrival and every one
/// of the server's timing readings, one line each, for `bench/CaptureTraceReplay` to play back.
/// Written only where `KAVREL_CAPTURE_TRACE` names a file (appended to; each capture begins with
/// a line of its own); otherwise `open` gives none. Used on the loop's thread only.
///
/// Lines (times in seconds of the capture's monotonic clock, keys as `CaptureTimeLine`'s):
///   `c <time>`                                    a capture begins
///   `a <key> <arrival> <frames>`                  a block arrived
///   `q <time> <key>...`                           the server was asked for these streams' timing
///   `r <time> <key> <recordedAt> <framesAhead>`   one stream's answer (`-` for none usable)
class CaptureTrace {
public:
    static std::unique_ptr<CaptureTrace> open(double now);
    ~CaptureTrace();
    CaptureTrace(const CaptureTrace&) = delete;
    CaptureTrace& operator=(const CaptureTrace&) = delete;

    void arrived(std::uint64_t key, double arrival, std::size_t frames);
    void asked(double now, const std::vector<std::uint64_t>& keys);
    void answered(double now, std::uint64_t key, const std::optional<ServerTiming>& timing);

private:
    explicit CaptureTrace(std::FILE* file) : file_(file) {}
    std::FILE* file_;
};

}  // namespace kavrel
