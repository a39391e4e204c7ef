#pragma once

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "tests/KavrelCore/MockBackend/DrivenClock.hpp"
#include "tests/support/HangGuard.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// What the model asked of the desktop, recorded by the fake desktop services.
struct DesktopLog {
    std::vector<std::string> notices;  ///< titles
    std::vector<std::string> prompts;  ///< application names shown
    int promptHides = 0;
    int indicatorShows = 0;
    int indicatorHides = 0;
    int detectionStarts = 0;
    int detectionStops = 0;
    bool recordingActive = false;
    std::vector<std::string> muted;
    int promptMemoryResets = 0;
    std::vector<bool> launchAtLogin;
    /// Whether the fake login item exists now (changed by the changes that succeed).
    bool loginItemRegistered = false;
    /// When set, every login-item change fails with this reason (and is not recorded).
    std::optional<LoginItemRefusal> launchAtLoginFailure;
    int activations = 0;
    int notificationRequests = 0;
    std::function<void(const std::string&)> onMeetingDetected;
    std::function<void()> promptRecord, promptDismiss, promptMute;
    std::function<void()> deviceChange;
};

/// A backend the live services talk to over HTTP, in place of the mock services.
struct LiveBackendAddress {
    std::string url;
    std::string anonKey = "anon-key";
};

/// One application model over the mock environment, on a driven clock, with fake desktop
/// services. The test thread is the UI thread.
class ModelHarness {
public:
    /// `environment`: the process environment the environment and the model read.
    /// `permissions`: the microphone and system-sound answers of the mock recorder.
    /// `live`: the live services against this backend (a local test server) instead of the mock
    /// ones; the recorder stays the mock one.
    /// `wrapRecorder`: given the mock recorder, answers the recorder the environment uses (one that
    /// changes some of its answers, say); the mock recorder itself when empty.
    using RecorderWrap = std::function<std::shared_ptr<NativeRecorder>(std::shared_ptr<NativeRecorder>)>;
    /// `earlierRun`: leaves in the data folder (given) what an earlier run of the app left there,
    /// before this one starts.
    explicit ModelHarness(std::map<std::string, std::string> environment = {},
                          std::optional<AuthSession> storedSession = std::nullopt,
                          std::pair<PermissionState, PermissionState> permissions = {PermissionState::granted,
                                                                                     PermissionState::granted},
                          std::optional<LiveBackendAddress> live = std::nullopt, RecorderWrap wrapRecorder = {},
                          std::function<void(const std::filesystem::path& dataFolder)> earlierRun = {});
    ~ModelHarness();

    AppModel& model() { return *model_; }
    AppEnvironment& env() { return *env_; }
    RecordingCoordinator& coordinator() { return *env_->coordinator(); }
    KeyValueStore& defaults() { return *env_->keyValueStore(); }
    DrivenClock& clock() { return *clock_; }
    DesktopLog& desktop() { return *log_; }
    FakeNetworkPathMonitor& network() { return *network_; }
    FakeWakeMonitor& wake() { return *wake_; }

    /// Runs the UI thread's events until `done` holds (up to 20 s of real time).
    static bool eventually(const std::function<bool()>& done, int milliseconds = hangGuardMs);
    /// Runs the UI thread's events and moves the clock in quarter seconds until `done` holds. The
    /// clock moves only while no other thread of the process runs: what the last step set going
    /// has finished or waits (on the clock or for anything else) before time goes on.
    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 120);
    /// Runs the UI thread's events for a moment.
    static void settle(int milliseconds = 30);
    /// Runs the UI thread's events until the model's background work and every background call
    /// have ended and nothing is left to run (up to 20 s of real time): whatever the last step
    /// started has had its effect. False when the work did not end.
    bool finishWork();

    /// Signs in the demonstration account through the model and waits for the whole sequence.
    bool signInDemo();
    static std::string demoPassword();
    /// Signs in the demonstration account and drives the clock until the screens have what they
    /// read after a sign-in: the profile, the idle phase and the microphones.
    bool signInDemoAndSettle();

private:
    /// Runs the UI thread's events until no other thread runs (or until `deadline`).
    void settleWork(std::chrono::steady_clock::time_point deadline);

    TemporaryFolder folder_;
    std::shared_ptr<DrivenClock> clock_;
    std::shared_ptr<DesktopLog> log_ = std::make_shared<DesktopLog>();
    std::shared_ptr<FakeNetworkPathMonitor> network_ = std::make_shared<FakeNetworkPathMonitor>();
    std::shared_ptr<FakeWakeMonitor> wake_ = std::make_shared<FakeWakeMonitor>();
    std::unique_ptr<AppEnvironment> env_;
    std::unique_ptr<AppModel> model_;
};

/// Reaches into the model for what no event can produce on demand.
struct AppModelProbe {
    /// Delivers a phase notification as the coordinator's observer would, with its number.
    static void notifyPhase(AppModel& model, RecordingPhase phase, std::uint64_t sequence) {
        model.applyCoordinatorState(phase, sequence);
    }
    /// The model's background work that has not ended yet.
    static std::size_t backgroundWork(AppModel& model) { return model.tasks_.count(); }
};

/// A session of `userId` that expires `expiresIn` seconds after `now`.
AuthSession sessionFor(const std::string& userId, Date now, double expiresIn = 3600);

}  // namespace kavrel::test
