/*
 * Keeps a list per user of submitted recordings in a JSON file and moves its entries on towards
 * delivery. `queue` adds or renews an entry; `refresh` asks a provider about the undelivered ones
 * and applies the answers. The list is not held in memory: both read the file, change the copy and
 * hand it to `write`, which trims and saves it. `lock_` covers that sequence, but not the provider
 * calls. The counts of failed answers live in memory only and change under the same lock.
 */
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"

#include "KavrelCore/Support/UserIdStorageName.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include <algorithm>
#include <iterator>

namespace kavrel {

namespace {

// `std::max` lets a phase move forwards only: an item at `generating` stays there when a late
// `transcribing` comes in. This needs the enumerators of `DashboardActivityPhase` to be declared
// in order of progress.
DashboardActivityPhase steppedPhase(DashboardActivityPhase current, RecordingStatusPhase reported) {
    switch (reported) {
        case RecordingStatusPhase::transcribing:
            return std::max(current, DashboardActivityPhase::transcribing);
        case RecordingStatusPhase::generating:
            return std::max(current, DashboardActivityPhase::generating);
        case RecordingStatusPhase::delivered:
            return DashboardActivityPhase::delivered;
        case RecordingStatusPhase::recording:
        case RecordingStatusPhase::failed:
            return current;
    }
    return current;
}

}  // namespace

DashboardActivityCenter::DashboardActivityCenter(std::filesystem::path directory, NowFunction clock)
    : directory_(std::move(directory)), clock_(std::move(clock)) {}

Date DashboardActivityCenter::systemNow() { return std::chrono::system_clock::now(); }

std::filesystem::path DashboardActivityCenter::fileFor(const std::string& userId) const {
    return directory_ / ("dashboard-activity-" + userIdStorageName(userId) + ".json");
}

// Newest first, by delivery time or else by submission. The strict comparison makes equal times
// equivalent, so the stable sorts keep their order.
bool DashboardActivityCenter::byRecency(const DashboardActivityItem& a, const DashboardActivityItem& b) {
    return a.deliveredAt.value_or(a.submittedAt) > b.deliveredAt.value_or(b.submittedAt);
}

// Sorts first, so that each limit drops the oldest. Active and delivered items fill separate
// buckets, so many deliveries cannot push out a recording still in work.
std::vector<DashboardActivityItem> DashboardActivityCenter::retain(std::vector<DashboardActivityItem> items) {
    std::stable_sort(items.begin(), items.end(), byRecency);
    std::vector<DashboardActivityItem> active;
    std::vector<DashboardActivityItem> delivered;
    for (auto& item : items) {
        auto& bucket = item.phase == DashboardActivityPhase::delivered ? delivered : active;
        const auto limit = item.phase == DashboardActivityPhase::delivered ? deliveredLimit : activeLimit;
        if (bucket.size() < limit) bucket.push_back(std::move(item));
    }
    active.insert(active.end(), std::make_move_iterator(delivered.begin()), std::make_move_iterator(delivered.end()));
    // The joined list has all active items before the delivered ones; this merges them by time
    // again.
    std::stable_sort(active.begin(), active.end(), byRecency);
    return active;
}

// Takes no lock, so `queue` and `refresh` can call it while holding `lock_`. An empty user id, an
// unreadable file or anything but a JSON array gives an empty list.
std::vector<DashboardActivityItem> DashboardActivityCenter::items(const std::string& userId) const {
    if (userId.empty()) return {};
    const auto bytes = PrivateFolder::readFile(fileFor(userId));
    if (!bytes) return {};
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json || !json->is_array()) return {};

    std::vector<DashboardActivityItem> list;
    for (const auto& element : *json) {
        // One damaged entry must not cost the user the rest of the list.
        try {
            list.push_back(element.get<DashboardActivityItem>());
        } catch (const std::exception&) {
        }
    }
    return retain(std::move(list));
}

std::vector<DashboardActivityItem> DashboardActivityCenter::write(const std::string& userId,
                                                                  std::vector<DashboardActivityItem> items) {
    auto retained = retain(std::move(items));
    // The list names the user's meetings: it goes only into a folder of this user's alone.
    (void)AtomicFile::createPrivateFolder(directory_);
    // The caller gets the new list even when it cannot be saved; later calls read the file and
    // will not see the change.
    if (!PrivateFolder::secure(directory_)) return retained;
    const auto text = CoreJSON::encode(nlohmann::json(retained));
    if (text) (void)AtomicFile::write(fileFor(userId), std::string_view(*text));
    return retained;
}

std::vector<DashboardActivityItem> DashboardActivityCenter::queue(const std::string& userId,
                                                                  const std::string& recordingId,
                                                                  const std::optional<std::string>& meetingId,
                                                                  std::string_view meetingName) {
    if (userId.empty() || recordingId.empty()) return items(userId);

    std::lock_guard guard(lock_);
    const Date now = clock_();
    auto list = items(userId);
    const auto existing = std::find_if(list.begin(), list.end(),
                                       [&](const DashboardActivityItem& item) { return item.recordingId == recordingId; });
    if (existing != list.end()) {
        existing->meetingName = DashboardActivityItem::clippedName(meetingName);
        // A call without a meeting id does not wipe one already known. The phase and submission
        // time of an existing entry stay as well.
        if (meetingId) existing->meetingId = meetingId;
        existing->updatedAt = now;
    } else {
        // While no meeting id is known, the recording id stands in as the first argument. Inserted
        // in front, the new entry stays ahead of others with the same time.
        list.insert(list.begin(), DashboardActivityItem(meetingId.value_or(recordingId), recordingId, meetingId,
                                                        meetingName, now, DashboardActivityPhase::submitted,
                                                        std::nullopt, std::nullopt, false, now));
    }
    return write(userId, std::move(list));
}

std::vector<DashboardActivityItem> DashboardActivityCenter::refresh(const std::string& userId,
                                                                    RecordingStatusProviding& provider) {
    if (userId.empty()) return {};

    std::vector<DashboardActivityItem> pending;
    for (auto& item : items(userId)) {
        if (item.phase != DashboardActivityPhase::delivered) pending.push_back(std::move(item));
    }
    if (pending.empty()) return items(userId);

    std::vector<Observation> observations;
    for (const auto& item : pending) {
        std::optional<std::string> meetingId = item.meetingId;
        if (!meetingId) {
            auto resolved = provider.resolveMeetingId(item.recordingId);
            // Either the call failed or it answered that there is no meeting id yet. Both leave
            // the item unchanged until the next refresh.
            if (!resolved || !*resolved) continue;
            meetingId = **resolved;
        }
        auto status = provider.fetchStatus(*meetingId);
        if (!status || !*status) continue;
        observations.push_back({item, *meetingId, **status});
    }

    // Locked only now, so slow provider calls do not hold up `queue`.
    std::lock_guard guard(lock_);
    // Read again, because the list may have changed during the calls; saving the earlier copy
    // would undo that.
    auto list = items(userId);
    const Date now = clock_();
    for (const auto& observation : observations) apply(observation, now, list);
    return write(userId, std::move(list));
}

void DashboardActivityCenter::apply(const Observation& observation, Date now, std::vector<DashboardActivityItem>& list) {
    // Matched by `id`, which nothing here reassigns, while `meetingId` may be filled in later. An
    // item gone in the meantime is not brought back.
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const DashboardActivityItem& item) { return item.id == observation.item.id; });
    if (found == list.end()) return;
    const double age = secondsBetween(found->submittedAt, now);
    const auto& status = observation.status;

    if (status.phase == RecordingStatusPhase::failed) {
        // A new entry starts at 0, so the first failure counts 1. If the limit were 3, two
        // failures would keep the item and the third in a row would remove it. A poll without an
        // answer leaves the count as it is.
        const int count = ++failedObservations_[found->id];
        if (count >= failedConfirmationPolls) {
            // Must come before the item is erased, as `found` is invalid after that.
            failedObservations_.erase(found->id);
            list.erase(found);
            return;
        }
        found->slow = age >= slowAfter;
        found->updatedAt = now;
        return;
    }

    // Any other status ends the run of failures, so counting starts afresh.
    failedObservations_.erase(found->id);
    found->meetingId = observation.meetingId;
    found->phase = steppedPhase(found->phase, status.phase);
    if (found->phase == DashboardActivityPhase::delivered) {
        // Takes the reported time, else the one already stored, else now. Without the stored one,
        // a second delivered answer from an overlapping refresh could shift the time and so the
        // item's place in the list.
        found->deliveredAt = status.deliveredAt ? status.deliveredAt : found->deliveredAt ? found->deliveredAt : now;
    }
    if (status.recipientCount) found->recipientCount = status.recipientCount;
    // A young item is not shown as slow, whatever the provider says; from `slowAfter` seconds on,
    // the provider decides.
    found->slow = age < slowAfter ? false : status.slow;
    found->updatedAt = now;
}

}  // namespace kavrel
