/*
 * Builds an AppModel on an AppEnvironment whose surroundings belong to the test: a driven clock, a
 * temporary data folder, a session store in memory and desktop hooks that write to a log. Given a
 * live address, the environment runs in live mode over curl, otherwise in mock mode. The waiting
 * methods process Qt events on the calling thread. eventually() only lets real time pass, while
 * driveUntil() moves the driven clock in small steps and lets the work of each step finish before
 * the next.
 */
#include "tests/appsupport/ModelHarness.hpp"

#include "Kavrel/Model/LaunchConfiguration.hpp"

#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/ThreadsAtRest.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kavrel::test {

namespace {

// A fixed date keeps runs repeatable: 56 years of 365 days are 20,440 days, which leaves out the
// leap days and so lands in December 2025.
Date startDate() { return Date{} + std::chrono::hours(24 * 365 * 56); }

}  // namespace

// The expiry is relative to the given time, in seconds: 3600 gives a session valid for another
// hour, and a negative value one that has already expired.
AuthSession sessionFor(const std::string& userId, Date now, double expiresIn) {
    AuthSession session;
    session.accessToken = "access-" + userId;
    session.refreshToken = "refresh-" + userId;
    session.expiresAt = secondsSince1970(now) + expiresIn;
    session.user.id = userId;
    session.user.email = userId + "@example.com";
    return session;
}

ModelHarness::ModelHarness(std::map<std::string, std::string> environment, std::optional<AuthSession> storedSession,
                           std::pair<PermissionState, PermissionState> permissions,
                           std::optional<LiveBackendAddress> live, RecorderWrap wrapRecorder,
                           std::function<void(const std::filesystem::path& dataFolder)> earlierRun)
    : clock_(std::make_shared<DrivenClock>(startDate())) {
    // emplace leaves an existing entry alone, so a test that passes its own delay keeps it.
    environment.emplace("KAVREL_MOCK_MAPPING_DELAY", "0.5");
    AppEnvironment::Host host;
    // The function owns a copy of the map, since it outlives the constructor's argument. A name
    // that is not in the map gives nullopt, and the process environment is not consulted.
    host.environment = [environment](const std::string& name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
    host.dataHome = folder_.path() / "data";
    host.userDefaults = std::make_shared<InMemoryKeyValueStore>();
    // A machine whose audio set-up was done once: a sign-in goes straight on. Tests of a first
    // start on a new machine clear it.
    host.userDefaults->setBool(true, "kavrel_audio_setup_done");
    // The mock recorder below gets this same clock, so one advance moves the app and its recorder
    // together.
    host.clock = clock_;
    // The mock recorder with the permissions asked for, in place of the capture recorder.
    host.captureRecorder = [clock = clock_, permissions, wrapRecorder](
                               std::shared_ptr<UploadWorker> uploader,
                               std::shared_ptr<CoreLogger>) -> std::shared_ptr<NativeRecorder> {
        auto mock = MockRecorder::create({1.0, 98304, false, false, 0, permissions.first, permissions.second}, clock,
                                         std::move(uploader));
        // Without a wrap the mock goes in as it is; with one, the test's recorder takes its place
        // and receives the mock.
        return wrapRecorder ? wrapRecorder(std::move(mock)) : mock;
    };
    // The name passed in is ignored, and each call makes a new store that starts with the stored
    // session, if there is one.
    host.sessionStore = [storedSession](const std::string&) -> std::shared_ptr<SessionStore> {
        auto store = std::make_shared<InMemorySessionStore>();
        if (storedSession) (void)store->save(*storedSession);
        return store;
    };
    if (live) {
        host.propertyList = PropertyList({{"SUPABASE_URL", live->url}, {"SUPABASE_ANON_KEY", live->anonKey}});
        host.liveHTTP = [] { return std::make_shared<CurlHTTPClient>(); };
    }
    const auto mode = live ? AppEnvironment::Mode::live : AppEnvironment::Mode::mock;
    // Has to run before the environment is built, so that the environment finds the files as an
    // earlier start would have left them, and before host is moved away.
    if (earlierRun) earlierRun(LaunchConfiguration::resolve(mode, host.propertyList, host.dataHome).dataFolder);
    env_ = std::make_unique<AppEnvironment>(mode, std::move(host));

    AppModelDesktop desktop;
    desktop.network = network_;
    desktop.wake = wake_;
    // Each hook captures its own copy of this pointer, and they all write to the one log that the
    // test reads.
    auto log = log_;
    // The model's callback is kept so that a test can call it and play a change of devices.
    desktop.watchDevices = [log](std::function<void()> onChange) { log->deviceChange = std::move(onChange); };
    desktop.detection.setOnMeetingDetected = [log](std::function<void(const std::string&)> callback) {
        log->onMeetingDetected = std::move(callback);
    };
    desktop.detection.simulateDetection = [log](const std::string& app) {
        // Does nothing until the model has registered its callback.
        if (log->onMeetingDetected) log->onMeetingDetected(app);
    };
    desktop.detection.start = [log] { ++log->detectionStarts; };
    desktop.detection.stop = [log] { ++log->detectionStops; };
    desktop.detection.setRecordingActive = [log](bool active) { log->recordingActive = active; };
    desktop.detection.mute = [log](const std::string& app) { log->muted.push_back(app); };
    desktop.detection.resetPromptMemory = [log] { ++log->promptMemoryResets; };
    desktop.prompt.show = [log](const std::string& app, std::function<void()> record, std::function<void()> dismiss,
                                std::function<void()> mute) {
        // The names add up over time, but the three callbacks are replaced, so a test always acts
        // on the latest prompt.
        log->prompts.push_back(app);
        log->promptRecord = std::move(record);
        log->promptDismiss = std::move(dismiss);
        log->promptMute = std::move(mute);
    };
    desktop.prompt.hide = [log] { ++log->promptHides; };
    desktop.indicator.show = [log](AppModel&) { ++log->indicatorShows; };
    desktop.indicator.hide = [log] { ++log->indicatorHides; };
    desktop.notify = [log](const std::string& title, const std::string&, const std::string&) {
        log->notices.push_back(title);
    };
    desktop.requestNotificationPermission = [log] { ++log->notificationRequests; };
    desktop.setLaunchAtLogin = [log](bool enabled) -> std::expected<void, LoginItemRefusal> {
        // A refusal returns before anything is recorded, so the registered flag keeps its former
        // value and isLaunchAtLoginEnabled goes on reporting that.
        if (log->launchAtLoginFailure) return std::unexpected(*log->launchAtLoginFailure);
        log->launchAtLogin.push_back(enabled);
        log->loginItemRegistered = enabled;
        return {};
    };
    desktop.isLaunchAtLoginEnabled = [log] { return log->loginItemRegistered; };
    desktop.activateApp = [log] { ++log->activations; };
    model_ = std::make_unique<AppModel>(*env_, std::move(desktop));
}

ModelHarness::~ModelHarness() {
    // The model was built on a reference to the environment, so it has to go before the
    // environment is shut down and destroyed.
    model_.reset();
    env_->shutdown();
    env_.reset();
}

bool ModelHarness::eventually(const std::function<bool()>& done, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the deadline, so a wait of zero milliseconds still succeeds
    // when it already holds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ModelHarness::driveUntil(const std::function<bool()>& done, double maxSeconds) {
    // Limits real time, apart from maxSeconds, which counts driven time. It stops a run whose work
    // never settles.
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
    double moved = 0;
    while (true) {
        settle(5);
        settleWork(realDeadline);
        // Tested before each step and once more after the last: with maxSeconds at 1, that is at
        // 0, 0.25, 0.5, 0.75 and 1 second, five tests for four steps.
        if (done()) return true;
        if (moved >= maxSeconds || std::chrono::steady_clock::now() > realDeadline) return false;
        if (!clock_->advance(0.25)) return false;
        moved += 0.25;
    }
}

void ModelHarness::settleWork(std::chrono::steady_clock::time_point deadline) {
    // Settled once a round of the UI thread's events leaves every other thread waiting, and the
    // round after it (for what a worker posted just before it began to wait) does too. Each step
    // of the clock then finds the work of the last one done, however slowly the machine ran it.
    int quietRounds = 0;
    // Running into the deadline is not reported here; driveUntil() compares the same deadline
    // after one last test of its condition.
    while (quietRounds < 2 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (otherThreadsAtRest()) {
            ++quietRounds;
        } else {
            quietRounds = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void ModelHarness::settle(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The test comes at the end, so events are processed at least once even for zero milliseconds.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (std::chrono::steady_clock::now() < until);
}

bool ModelHarness::finishWork() {
    // Both counts must be zero: the model's own background work and the calls made through
    // BackgroundCall.
    const auto idle = [this] { return AppModelProbe::backgroundWork(*model_) == 0 && BackgroundCall::inFlight() == 0; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
    // What an answer does on the UI thread may start more work: done once a drain starts none.
    do {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // One deadline covers all rounds, so each gets only the time that is left. Clamped to
        // zero, a late round still tests idle once.
        if (!eventually(idle, int(std::max<std::int64_t>(left.count(), 0)))) return false;
        settleUntilNothingPending();
    } while (!idle());
    return true;
}

// Read from default-constructed settings, so the tests follow when the default changes.
std::string ModelHarness::demoPassword() { return MockBackendSettings{}.demoPassword; }

bool ModelHarness::signInDemo() {
    bool finished = false;
    bool succeeded = false;
    model_->signInWithPassword(MockAuthService::demoEmail, demoPassword(), [&](AppModel::SignInResult result) {
        finished = true;
        succeeded = result.has_value();
    });
    // The order matters: succeeded has a meaning only once the callback has run, and eventually()
    // waits for that first.
    return eventually([&] { return finished; }) && succeeded;
}

bool ModelHarness::signInDemoAndSettle() {
    // The sign-in itself waits in real time with the driven clock standing still. What follows it
    // is driven by the clock until the profile and the microphones are there and the recorder is
    // idle, so a test starts from a settled state.
    return signInDemo() && driveUntil([this] {
               return model_->isSignedIn() && model_->profile().has_value() &&
                      model_->phase() == RecordingPhase::idle && !model_->microphones().empty();
           });
}

}  // namespace kavrel::test
