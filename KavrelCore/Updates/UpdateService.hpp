#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"
#include "KavrelCore/Updates/UpdateBackend.hpp"
#include "KavrelCore/Updates/UpdatePolicy.hpp"
#include "KavrelCore/Updates/UpdateStatus.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// Decides from the published policy whether the running version is up to date, may be
/// updated, or must be updated before it may record again; picks the release notes the user
/// has not seen. Reports no failures: a failed check answers the last status, failed note
/// reads an empty list. Any thread may call it; the checks block.
class UpdateService {
public:
    static constexpr std::string_view lastSeenReleaseKey = "kavrel_last_seen_release";

    UpdateService(std::shared_ptr<UpdateBackend> backend, std::shared_ptr<KeyValueStore> store,
                  std::string currentVersion, std::shared_ptr<Clock> clock);

    /// Reads the policy afresh and evaluates it; the last status when it cannot be read.
    UpdateStatus checkForUpdates();
    /// The last status; `unknown` before any check succeeded.
    UpdateStatus cachedStatus() const;
    /// A fresh check that answers whether the result is `updateRequired`.
    bool isUpdateRequired();

    /// Below the minimum: required, unless `now` is strictly before `mandatoryAfter` (then only
    /// available). Else below the latest: available. Else up to date.
    static UpdateStatus evaluate(const UpdatePolicy& policy, std::string_view currentVersion, Date now);

    std::vector<ReleaseNote> releaseNotes();
    /// In file order, the notes newer than the last version marked seen ("0" when none) and not
    /// newer than the running version.
    std::vector<ReleaseNote> unseenReleaseNotes();
    void markReleaseNotesSeen();

private:
    std::shared_ptr<UpdateBackend> backend_;
    std::shared_ptr<KeyValueStore> store_;
    std::string currentVersion_;
    std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    UpdateStatus lastStatus_ = UpdateStatus::unknown();
};

}  // namespace kavrel
