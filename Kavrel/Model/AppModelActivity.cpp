/*
 * Keeps the dashboard's activity list current and tracks which of three hints are still pending
 * for the signed-in user. A reload shows the items the activity center holds for the profile's
 * user, then starts a background poll if one of them is not yet delivered. The poll asks again
 * every few seconds and publishes on the UI thread, until everything is delivered, the profile is
 * gone or the task is cancelled. Hint states live in the key-value store under per-user keys:
 * initialization seeds them, and each refresh copies them into the model's flags and emits one
 * signal if they changed.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "KavrelCore/Recording/RecordingStatusProviding.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Support/UserIdStorageName.hpp"

#include <algorithm>
#include <array>

namespace kavrel {

namespace {

constexpr double activityPollSeconds = 5;
constexpr std::array<std::string_view, 3> hintNames{"first-recording", "processing-status", "report-settings"};

bool anyPending(const std::vector<DashboardActivityItem>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const DashboardActivityItem& item) { return item.phase != DashboardActivityPhase::delivered; });
}

}  // namespace

bool AppModel::hasPendingActivity() const { return anyPending(dashboardActivity_); }

void AppModel::reloadDashboardActivity() {
    assertUiThread();
    if (!profile_) return;
    setDashboardActivity(env_.activityCenter()->items(profile_->userId));
    refreshDashboardEducation();
    ensureActivityPolling();
}

void AppModel::ensureActivityPolling() {
    assertUiThread();
    if (!hasPendingActivity() || activityPollTask_.isStarted()) return;
    // The number tells this poll from later ones. If poll 3 winds down after poll 4 has started,
    // the counter reads 4, so poll 3 leaves the task member alone.
    const std::uint64_t pollId = ++activityPollId_;
    activityPollTask_ = Task([this, pollId] {
        while (!Task::isCurrentCancelled()) {
            auto userId = onUiThread([this]() -> std::optional<std::string> {
                return profile_ ? std::optional(profile_->userId) : std::nullopt;
            });
            // The outer optional is empty when the UI-thread call gave no result, the inner one
            // when there is no profile; either ends the poll.
            if (!userId || !*userId || Task::isCurrentCancelled()) break;
            auto items = env_.activityCenter()->refresh(**userId, *env_.recordingStatusProvider());
            // The refresh can outlast a cancellation, and its items must then not reach the model.
            if (Task::isCurrentCancelled()) break;
            // Worked out before the items are moved into the closure below.
            const bool pending = anyPending(items);
            onUiThread([this, items = std::move(items)]() mutable {
                setDashboardActivity(std::move(items));
                refreshDashboardEducation();
            });
            if (!pending) break;
            (void)env_.clock()->sleep(activityPollSeconds);
        }
        // Only this poll's own handle is let go: a newer poll started after a sign-out keeps its own.
        receiver_.post([this, pollId] {
            if (activityPollId_ != pollId) return;
            tasks_.retire(std::move(activityPollTask_));
            activityPollTask_ = Task();
        });
    });
}

std::optional<std::string> AppModel::educationKey(std::string_view name) const {
    const auto session = currentSession();
    if (!session) return std::nullopt;
    return "kavrey:coachmark:" + std::string(name) + ":v1:" + userIdStorageName(session->user.id);
}

void AppModel::refreshDashboardEducation() {
    assertUiThread();
    std::array<bool, 3> pending{};
    for (std::size_t i = 0; i < hintNames.size(); ++i) {
        const auto key = educationKey(hintNames[i]);
        // A missing key, a missing value or any value but "pending" counts as not pending, so
        // without a session all three flags become false.
        pending[i] = key && defaults().stringForKey(*key) == "pending";
    }
    const bool changed = pending[0] != educationFirstRecordingPending_ || pending[1] != educationProcessingStatusPending_ ||
                         pending[2] != educationReportSettingsPending_;
    educationFirstRecordingPending_ = pending[0];
    educationProcessingStatusPending_ = pending[1];
    educationReportSettingsPending_ = pending[2];
    if (changed) emit educationChanged();
}

void AppModel::initializeDashboardEducation() {
    assertUiThread();
    const auto firstKey = educationKey(hintNames[0]);
    const auto processingKey = educationKey(hintNames[1]);
    const auto settingsKey = educationKey(hintNames[2]);
    if (!firstKey || !processingKey || !settingsKey) return;
    auto& store = defaults();
    // An older app-wide record of a recording counts for this user.
    const auto firstValue = store.stringForKey(*firstKey);
    // The app-wide flag is adopted only if this user's first hint is stored and no longer pending.
    // With no stored hint the flag is ignored, and the hint starts as "pending".
    if (!hasRecordedBefore() && store.boolForKey("kavrel_has_recorded").value_or(false) && firstValue &&
        *firstValue != "pending") {
        if (auto key = userKey("kavrel_has_recorded")) store.setBool(true, *key);
    }
    // Read after the copy above, so that an adopted record counts here.
    const bool recorded = hasRecordedBefore();
    const std::string initial = recorded ? "completed" : "pending";
    if (!firstValue) {
        store.setString(initial, *firstKey);
    } else if (*firstValue == "pending" && recorded) {
        store.setString("completed", *firstKey);
    }
    // Stored values stay as they are: unlike the first hint, these two are not moved to
    // "completed" by a recording.
    for (const auto& key : {*processingKey, *settingsKey})
        if (!store.stringForKey(key)) store.setString(initial, key);
    refreshDashboardEducation();
}

}  // namespace kavrel
