#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"

namespace kavrel {

namespace {

/// A session this close to its expiry is refreshed.
constexpr double refreshMarginSeconds = 30;

}  // namespace

void AppModel::onNetworkPathUpdate(bool satisfied) {
    assertUiThread();
    if (!satisfied) {
        networkWasSatisfied_ = false;
        return;
    }
    const bool wasSatisfied = networkWasSatisfied_;
    networkWasSatisfied_ = true;
    if (!wasSatisfied) checkSessionHealth();
}

void AppModel::checkSessionHealth(std::function<void()> done) {
    runInBackground([this] { checkSessionHealthBlocking(); }, std::move(done));
}

void AppModel::checkSessionHealthBlocking() {
    const auto& sessions = env_.sessionManager();
    const auto session = sessions->session();
    if (!session) return;
    const double now = secondsSince1970(env_.clock()->now());
    // By the time the answer reaches the UI thread another session may be in force, or this one
    // refused on another path: the flag shows what holds for the session in force then.
    const auto showWhatHoldsNow = [this] {
        onUiThread([this] { setSessionExpired(env_.sessionManager()->isSessionExpired()); });
    };
    if (session->expiresAt - refreshMarginSeconds > now) {
        showWhatHoldsNow();
        return;
    }
    auto refreshed = sessions->refreshSession();
    if (refreshed) {
        showWhatHoldsNow();
        return;
    }
    if (isAuthError(refreshed.error(), AuthError::Kind::refreshRejected)) {
        showWhatHoldsNow();
        env_.logger()->error("session refresh door server afgewezen — herinloggen vereist");
        return;
    }
    env_.logger()->warn(
        "session refresh tijdelijk mislukt (offline/5xx) — sessie blijft staan, volgende trigger probeert opnieuw");
}

void AppModel::onAppForeground(std::function<void()> done) {
    assertUiThread();
    refreshLaunchAtLogin();
    runInBackground(
        [this] {
            // Back from the settings or the file manager: a refused start's cause may be mended.
            env_.coordinator()->recheckStartBlocker();
            checkSessionHealthBlocking();
            auto signedIn = onUiThread([this] { return isSignedIn_; });
            if (!signedIn || !*signedIn || !currentSession()) return;
            const UpdateStatus status = env_.updateService()->checkForUpdates();
            onUiThread([this, status] { setUpdateStatus(status); });
        },
        std::move(done));
}

void AppModel::refreshUpdateStatus(std::function<void()> done) {
    assertUiThread();
    runInBackground(
        [this] {
            const UpdateStatus status = env_.updateService()->checkForUpdates();
            onUiThread([this, status] { setUpdateStatus(status); });
        },
        std::move(done));
}

}  // namespace kavrel
