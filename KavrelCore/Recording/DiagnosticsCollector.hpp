#pragma once

#include "KavrelCore/Recording/DiagnosticsPayload.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The short, bounded diary of one recording (at most 400 entries, oldest dropped first) and its
/// chunk counters, sent to the backend with the finalise call and the diagnostic syncs.
/// Thread-safe; the sink is called after the lock is released, on the caller's thread.
class DiagnosticsCollector {
public:
    using Sink = std::function<void(LogLevel, const std::string&)>;
    static constexpr std::size_t maxLogs = 400;

    DiagnosticsCollector(std::shared_ptr<Clock> clock, std::string platform, std::string appVersion);

    /// Wipes the diary and counters for a new recording and writes the session-start entry
    /// (which does not go to the sink).
    void startSession(std::optional<std::string> recordingId);
    void setRecordingId(std::string recordingId);
    void note(LogLevel level, std::string message);
    void chunkReceived();
    void chunkUploaded();

    /// The diagnostics as they stand; does not change the collector.
    DiagnosticsPayload payload(std::optional<std::int64_t> lastSequence, std::vector<std::int64_t> failedChunks,
                               std::optional<std::int64_t> uploadedCount, std::optional<bool> extraIsPaused,
                               std::optional<double> totalPausedMs, std::optional<std::string> fatalErrorCode,
                               std::optional<std::string> fatalErrorMessage,
                               std::optional<std::string> recoveryMarker) const;

    /// Set once, right after construction.
    void setSink(Sink sink);

private:
    void appendLocked(LogLevel level, std::string message);

    mutable std::mutex lock_;
    std::shared_ptr<Clock> clock_;
    Date sessionStart_;
    std::optional<std::string> recordingId_;
    std::string platform_;
    std::string appVersion_;
    std::deque<DiagnosticsLogEntry> logs_;
    std::int64_t chunksReceived_ = 0;
    std::int64_t chunksUploaded_ = 0;
    std::shared_ptr<const Sink> sink_;
};

}  // namespace kavrel
