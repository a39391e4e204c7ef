/*
 * Saves the profile name and fetches the update status and release notes in the background, then
 * reports through the caller's callback. Where a service is missing, the callback is still called,
 * directly on the calling thread. A result meant for the callback sits in a shared_ptr held by
 * both the background lambda and the finishing one.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Account/ProfileService.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"

namespace kavrel {

void AppModel::saveProfileName(std::shared_ptr<ProfileService> profiles, std::string fullName,
                               std::function<void(bool stored)> done) {
    assertUiThread();
    if (!profiles) {
        // No profile service (the mock backend): only the model's copy changes, if there is one.
        const bool stored = profile_.has_value();
        if (stored) {
            auto profile = profile_;
            profile->fullName = std::move(fullName);
            setProfile(std::move(profile));
        }
        if (done) done(stored);
        return;
    }
    auto stored = std::make_shared<bool>(false);
    const auto session = currentSession();
    const std::string userId = session ? session->user.id : std::string();
    // The user id and epoch are taken before the request and checked when the answer arrives, so a
    // reply that outlives its session does not overwrite another user's profile.
    const std::uint64_t epoch = signOutEpochShared_->load();
    runInBackground(
        [this, profiles = std::move(profiles), fullName = std::move(fullName), userId, epoch, stored] {
            auto updated = profiles->updateProfile(fullName, std::nullopt, std::nullopt);
            // On failure the model's profile stays as it was and `done` receives false.
            if (!updated) return;
            *stored = true;
            // `updated` is captured by reference, which relies on onUiThread waiting for the
            // lambda. `stored` is already true here: it reports the save itself, even when the
            // session check leaves the model unchanged.
            onUiThread([this, &updated, userId, epoch] {
                // The greeting, the footer and the next recording's host name read it from here.
                if (stillSignedIn(userId, epoch)) setProfile(std::move(*updated));
            });
        },
        [done = std::move(done), stored] {
            if (done) done(*stored);
        });
}

void AppModel::checkForUpdates(std::function<void()> done) {
    assertUiThread();
    auto service = env_.updateService();
    if (!service) {
        if (done) done();
        return;
    }
    runInBackground(
        [this, service] {
            const UpdateStatus status = service->checkForUpdates();
            onUiThread([this, status] { setUpdateStatus(status); });
        },
        std::move(done));
}

void AppModel::loadReleaseNotes(std::function<void(std::vector<ReleaseNote>)> done) {
    assertUiThread();
    auto service = env_.updateService();
    auto notes = std::make_shared<std::vector<ReleaseNote>>();
    // A missing service gives an empty list, not an error.
    if (!service) {
        if (done) done({});
        return;
    }
    runInBackground([service, notes] { *notes = service->releaseNotes(); },
                    [done = std::move(done), notes] {
                        if (done) done(std::move(*notes));
                    });
}

}  // namespace kavrel
