/*
 * Weighs the running version against a freshly fetched policy and keeps the outcome under `lock_`,
 * which is what a failed fetch then answers with. Release notes take a separate path that leaves
 * the status alone. They are filtered by version between the one last marked seen in the store and
 * the running one.
 */
#include "KavrelCore/Updates/UpdateService.hpp"

#include "KavrelCore/Updates/SemVer.hpp"

namespace kavrel {

UpdateService::UpdateService(std::shared_ptr<UpdateBackend> backend, std::shared_ptr<KeyValueStore> store,
                             std::string currentVersion, std::shared_ptr<Clock> clock)
    : backend_(std::move(backend)),
      store_(std::move(store)),
      currentVersion_(std::move(currentVersion)),
      clock_(std::move(clock)) {}

UpdateStatus UpdateService::checkForUpdates() {
    const auto policy = backend_->fetchPolicy();
    if (!policy) return cachedStatus();
    auto status = evaluate(*policy, currentVersion_, clock_->now());
    // Compared whole; kept (here and by every screen that holds the status) only as far as it
    // can be shown.
    if (status.policy) status.policy = status.policy->withVersionsAsKept();
    // Locked only after the fetch, so cachedStatus() never waits for the backend; of two
    // overlapping checks, the last to get here wins.
    std::lock_guard guard(lock_);
    lastStatus_ = status;
    return status;
}

UpdateStatus UpdateService::cachedStatus() const {
    std::lock_guard guard(lock_);
    return lastStatus_;
}

bool UpdateService::isUpdateRequired() {
    return checkForUpdates().isUpdateRequired();
}

UpdateStatus UpdateService::evaluate(const UpdatePolicy& policy, std::string_view currentVersion, Date now) {
    if (SemVer::compare(currentVersion, policy.minimumSupportedVersion) < 0) {
        // The mandatory date only postpones a refusal.
        if (policy.mandatoryAfter && now < *policy.mandatoryAfter) return UpdateStatus::updateAvailable(policy);
        // Also reached when `now` equals the mandatory date, and at once when the policy has none.
        return UpdateStatus::updateRequired(policy);
    }
    if (SemVer::compare(currentVersion, policy.latestVersion) < 0) return UpdateStatus::updateAvailable(policy);
    return UpdateStatus::upToDate();
}

std::vector<ReleaseNote> UpdateService::releaseNotes() {
    auto notes = backend_->fetchReleaseNotes();
    return notes ? std::move(*notes) : std::vector<ReleaseNote>{};
}

std::vector<ReleaseNote> UpdateService::unseenReleaseNotes() {
    const std::string lastSeen = store_->stringForKey(lastSeenReleaseKey).value_or("0");
    std::vector<ReleaseNote> unseen;
    for (auto& note : releaseNotes()) {
        // With 1.2 last seen and 1.4 running, notes for 1.3 and 1.4 pass, those for 1.2 and 1.5 do
        // not.
        if (SemVer::compare(note.version, lastSeen) > 0 && SemVer::compare(note.version, currentVersion_) <= 0) {
            unseen.push_back(std::move(note));
        }
    }
    return unseen;
}

void UpdateService::markReleaseNotesSeen() {
    // Stores the running version, not the newest note's, so a note for a later version still
    // counts as unseen after updating.
    store_->setString(currentVersion_, lastSeenReleaseKey);
}

}  // namespace kavrel
