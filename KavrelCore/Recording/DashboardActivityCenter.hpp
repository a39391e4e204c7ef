#pragma once

#include "KavrelCore/Recording/DashboardActivityItem.hpp"
#include "KavrelCore/Recording/RecordingStatusProviding.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The per-user list of recordings handed to the backend, followed until their report is
/// delivered. One small JSON file per user ("dashboard-activity-<user id>.json") is the only
/// store: every operation reads it again. One object for the whole process; thread-safe.
class DashboardActivityCenter {
public:
    using NowFunction = std::function<Date()>;

    /// Most items not yet delivered that a list keeps.
    static constexpr std::size_t activeLimit = 3;
    /// Most delivered items that a list keeps.
    static constexpr std::size_t deliveredLimit = 2;
    /// Age in seconds from which an item can be marked slow.
    static constexpr double slowAfter = 600;
    /// Consecutive "failed" reports after which an item is dropped.
    static constexpr int failedConfirmationPolls = 3;

    /// Touches no file.
    explicit DashboardActivityCenter(std::filesystem::path directory, NowFunction clock = systemNow);

    /// The stored list of one user after retention; empty for an empty id or an unreadable file.
    /// An item that cannot be read is left out; the others survive.
    std::vector<DashboardActivityItem> items(const std::string& userId) const;

    /// Adds the recording to the user's list, or updates the item that already has this recording
    /// id, stores the list and answers it as stored.
    std::vector<DashboardActivityItem> queue(const std::string& userId, const std::string& recordingId,
                                             const std::optional<std::string>& meetingId,
                                             std::string_view meetingName);

    /// Asks the backend about every item not yet delivered (one call at a time, without the
    /// lock), applies the answers to a fresh read of the file, stores and answers the list.
    /// Blocks: call it from a worker thread.
    std::vector<DashboardActivityItem> refresh(const std::string& userId, RecordingStatusProviding& provider);

    /// The newest 3 items not yet delivered and the 2 most recently delivered, newest first.
    static std::vector<DashboardActivityItem> retain(std::vector<DashboardActivityItem> items);

    /// The file of one user's list.
    std::filesystem::path fileFor(const std::string& userId) const;

private:
    static Date systemNow();
    static bool byRecency(const DashboardActivityItem& a, const DashboardActivityItem& b);
    std::vector<DashboardActivityItem> write(const std::string& userId, std::vector<DashboardActivityItem> items);

    struct Observation {
        DashboardActivityItem item;
        std::string meetingId;
        RecordingStatus status;
    };
    void apply(const Observation& observation, Date now, std::vector<DashboardActivityItem>& list);

    std::filesystem::path directory_;
    NowFunction clock_;
    std::mutex lock_;
    std::map<std::string, int> failedObservations_;
};

}  // namespace kavrel
