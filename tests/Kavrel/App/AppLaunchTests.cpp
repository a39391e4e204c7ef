#include "DesktopFolders.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/appsupport/FakeDesktopOpener.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/HangGuard.hpp"
#include "tests/support/ForwardingRecorder.hpp"
#include "tests/support/GatedReadStore.hpp"
#include "tests/support/ThreadsAtRest.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace kavrel;
using namespace kavrel::test;

namespace {

/// The mock services over a keyring that keeps the stored session back until the test opens it.
AppEnvironment::Host lockedKeyringHost(TestHost& testHost, const std::shared_ptr<GatedReadStore>& keyring) {
    testHost.variables["KAVREL_BACKEND"] = "mock";
    auto host = testHost.host();
    host.sessionStore = [keyring](const std::string&) -> std::shared_ptr<SessionStore> {
        return std::make_shared<BackgroundSessionStore>(keyring);
    };
    return host;
}

/// The sound server of a test, in memory, that counts every question put to it.
class CountingAudioSystem final : public AudioSystem {
public:
    explicit CountingAudioSystem(std::vector<AudioDeviceInfo> microphones) {
        const auto speakers = FakeAudioSystem::output(3, "speakers");
        auto sources = microphones;
        sources.push_back(FakeAudioSystem::microphone(4, speakers.monitorSourceName, 2));
        sources.back().monitorOfSink = speakers.index;
        inner_->setSources(sources);
        inner_->setSinks({speakers});
        inner_->setDefaults(AudioServerDefaults{speakers.name, microphones.empty() ? std::string() : microphones[0].name});
    }
    int asked() const { return asked_.load(); }

    std::vector<AudioDeviceInfo> sources() override { return count(), inner_->sources(); }
    std::vector<AudioDeviceInfo> sinks() override { return count(), inner_->sinks(); }
    std::optional<AudioServerDefaults> defaults() override { return count(), inner_->defaults(); }
    std::vector<PlaybackStreamInfo> playbackStreams() override { return count(), inner_->playbackStreams(); }
    std::vector<RecordStreamInfo> recordStreams() override { return count(), inner_->recordStreams(); }
    std::expected<void, AudioSystemError> setDefaultSink(const std::string& name) override {
        return count(), inner_->setDefaultSink(name);
    }
    int ownProcessId() const override { return inner_->ownProcessId(); }
    std::unique_ptr<AudioSubscription> subscribe(std::shared_ptr<SerialQueue> queue,
                                                 std::function<void(AudioSystemEvent)> listener) override {
        return count(), inner_->subscribe(std::move(queue), std::move(listener));
    }
    std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> openCapture(
        const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) override {
        return count(), inner_->openCapture(request, std::move(queue), std::move(callback));
    }
    std::expected<std::unique_ptr<AudioPlayback>, AudioSystemError> openPlayback(const PlaybackRequest& request,
                                                                                AudioRenderCallback render) override {
        return count(), inner_->openPlayback(request, std::move(render));
    }

private:
    void count() { ++asked_; }
    std::shared_ptr<FakeAudioSystem> inner_ = std::make_shared<FakeAudioSystem>();
    std::atomic<int> asked_ = 0;
};

/// A recorder whose first microphone check (the one after the start) waits until the test lets
/// it answer; every other call goes through at once.
class HeldFirstCheckRecorder final : public ForwardingRecorder {
public:
    using ForwardingRecorder::ForwardingRecorder;
    PermissionState checkMicrophonePermission() override {
        if (!asked_.exchange(true)) {
            std::unique_lock guard(lock_);
            held_ = true;
            changed_.wait(guard, [&] { return released_; });
        }
        return inner().checkMicrophonePermission();
    }
    bool isHolding() {
        std::lock_guard guard(lock_);
        return held_ && !released_;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::atomic<bool> asked_ = false;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

/// The threads of this process with this name.
int threadsNamed(const std::string& name) {
    int found = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++found;
    }
    return found;
}

/// A signed-in user's start on the mock backend whose keyring answers on its worker, as the
/// Secret Service does, and whose recorder is the capture recorder over `audio` (given to `held`
/// as such a recorder when asked). The account's audio setup is done, so a stored session opens
/// on the dashboard.
AppEnvironment::Host signedInHost(TestHost& testHost, const std::shared_ptr<AudioSystem>& audio,
                                  std::shared_ptr<HeldFirstCheckRecorder>* held = nullptr) {
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));
    keyring->open();
    auto host = lockedKeyringHost(testHost, keyring);
    host.userDefaults->setBool(true, "kavrel_audio_setup_done");
    host.userDefaults->setBool(true, "kavrel_onboarding_seen:user-1");
    host.userDefaults->setBool(false, "kavrel_questionnaire_pending:user-1");
    host.userDefaults->setString("user-1", "kavrel_last_user_id");
    host.audio = audio;
    host.captureRecorder = [audio, held](std::shared_ptr<UploadWorker> uploader,
                                         std::shared_ptr<CoreLogger> logger) -> std::shared_ptr<NativeRecorder> {
        auto recorder = NativeCaptureRecorder::make(
            std::move(uploader), std::move(logger),
            NativeCaptureRecorder::Environment::live(audio, std::make_shared<SystemClock>()));
        if (!held) return recorder;
        *held = std::make_shared<HeldFirstCheckRecorder>(recorder);
        return *held;
    };
    return host;
}

struct MicrophoneCase {
    const char* name;
    std::vector<AudioDeviceInfo> microphones;
};

const std::vector<MicrophoneCase> microphoneCases = {
    {"a microphone", {FakeAudioSystem::microphone(1, "usb-mic")}},
    {"no microphone", {}},
};

/// What had started when the main window's first frame with its content was painted.
class FirstPaintWatch final : public QObject {
    Q_OBJECT
public:
    explicit FirstPaintWatch(KavrelApp& application) : application_(application) {}
    std::optional<bool> startedBefore;
    /// Given, what the sound server had been asked by then.
    const CountingAudioSystem* audio = nullptr;
    std::optional<int> audioAskedBefore;
    std::optional<int> recorderThreadsBefore;
    std::optional<bool> dashboardBefore;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!startedBefore && event->type() == QEvent::Paint && widget != nullptr && application_.isReady() &&
            widget->window() == &application_.mainWindow()) {
            startedBefore = application_.desktopServicesStarted() || MeetingDetectionService::shared().isRunning();
            if (audio) {
                // What the start set going before this frame has had its chance to reach the
                // sound server: every other thread has come to a wait.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
                while (!otherThreadsAtRest() && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                audioAskedBefore = audio->asked();
            }
            recorderThreadsBefore = threadsNamed("kavrel-recorder");
            dashboardBefore = application_.mainWindow().findChild<QWidget*>(QStringLiteral("section-home")) != nullptr;
        }
        return false;
    }

private:
    KavrelApp& application_;
};

}  // namespace

TEST(AppLaunch, TheWindowShowsWhileTheKeyringIsLockedAndTheStoredSessionDecidesItsContentOnceRead) {
    DesktopFolders folders;
    TestHost testHost;
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));  // a locked keyring
    KavrelApp application(lockedKeyringHost(testHost, keyring));
    ASSERT_EQ(application.launch(), std::nullopt);
    MainWindow& window = application.mainWindow();
    EXPECT_FALSE(application.isReady());

    // The keyring keeps the session back: the window still comes, with its bare canvas.
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), hangGuardMs);
    EXPECT_FALSE(application.isReady());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
    ASSERT_NE(window.demoMarker(), nullptr);

    keyring->open();
    QTRY_VERIFY_WITH_TIMEOUT(application.isReady(), hangGuardMs);
    EXPECT_TRUE(application.environment().sessionManager()->state().isSignedIn());
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
}

TEST(AppLaunch, AStoreThatAnswersAtOnceBuildsTheApplicationBeforeTheWindowShows) {
    DesktopFolders folders;
    TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    KavrelApp application(testHost.host());
    ASSERT_EQ(application.launch(), std::nullopt);
    EXPECT_TRUE(application.isReady());
    EXPECT_TRUE(application.mainWindow().isVisible());
    EXPECT_FALSE(application.environment().sessionManager()->state().isSignedIn());
    EXPECT_NE(application.mainWindow().findChild<QWidget*>(QStringLiteral("rootView")), nullptr);

    // Its first frame, not painted yet, goes into a canvas that is already there and filled.
    MainWindow& window = application.mainWindow();
    const auto* canvas = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->size(), window.size() * window.devicePixelRatio());
    const QColor canvasColour = KavrelColor::canvas.color();
    EXPECT_EQ(canvas->pixelColor(0, 0), canvasColour);
    EXPECT_EQ(canvas->pixelColor(canvas->width() - 1, canvas->height() - 1), canvasColour);
}

TEST(AppLaunch, MeetingDetectionAndTheOtherWatchersStartRightAfterTheFirstFrame) {
    DesktopFolders folders;
    TestHost testHost;
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));
    keyring->open();
    KavrelApp application(lockedKeyringHost(testHost, keyring));

    FirstPaintWatch firstPaint(application);
    qApp->installEventFilter(&firstPaint);

    ASSERT_EQ(application.launch(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(firstPaint.startedBefore.has_value(), hangGuardMs);
    qApp->removeEventFilter(&firstPaint);
    EXPECT_FALSE(*firstPaint.startedBefore) << "nothing that watches the machine holds back the first frame";
    ASSERT_TRUE(application.environment().sessionManager()->state().isSignedIn());

    // Right after it: detection runs for the signed-in user, and so does the rest.
    QTRY_VERIFY_WITH_TIMEOUT(application.desktopServicesStarted(), hangGuardMs);
    EXPECT_TRUE(MeetingDetectionService::shared().isRunning());
    EXPECT_NE(application.trayItem(), nullptr);
}

TEST(AppLaunch, AWindowClosedWhileTheKeyringIsReadStaysClosedWhenItsContentComes) {
    DesktopFolders folders;
    TestHost testHost;
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));  // a locked keyring
    KavrelApp application(lockedKeyringHost(testHost, keyring));
    ASSERT_EQ(application.launch(), std::nullopt);
    MainWindow& window = application.mainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), hangGuardMs);
    // The user closes the bare window before the keyring has answered.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());

    keyring->open();
    QTRY_VERIFY_WITH_TIMEOUT(application.isReady(), hangGuardMs);
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
    // The tray still brings it back.
    window.present();
    EXPECT_TRUE(window.isVisible());
}

// The first frame of a signed-in start shows the dashboard, whose microphone state nothing on it
// shows yet: the sound server is asked nothing and the recorder's thread does not start before
// it. Right after it the microphone check runs and its answer shows, also when there is none.
TEST(AppLaunch, ASignedInStartAsksTheSoundServerNothingBeforeItsFirstFrameAndChecksTheMicrophoneRightAfter) {
    for (const MicrophoneCase& row : microphoneCases) {
        SCOPED_TRACE(row.name);
        DesktopFolders folders;
        TestHost testHost;
        auto audio = std::make_shared<CountingAudioSystem>(row.microphones);
        const int recorderThreads = threadsNamed("kavrel-recorder");
        KavrelApp application(signedInHost(testHost, audio));
        FirstPaintWatch firstPaint(application);
        firstPaint.audio = audio.get();
        qApp->installEventFilter(&firstPaint);

        ASSERT_EQ(application.launch(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(firstPaint.startedBefore.has_value(), hangGuardMs);
        qApp->removeEventFilter(&firstPaint);
        ASSERT_TRUE(application.environment().sessionManager()->state().isSignedIn());
        EXPECT_TRUE(*firstPaint.dashboardBefore);
        EXPECT_EQ(*firstPaint.audioAskedBefore, 0) << "the sound server was asked before the first frame";
        EXPECT_LE(*firstPaint.recorderThreadsBefore, recorderThreads) << "the recorder's thread started before it";

        AppModel& model = application.model();
        QTRY_VERIFY_WITH_TIMEOUT(model.micPermission() == PermissionState::granted && model.profile().has_value(),
            hangGuardMs);
        EXPECT_GT(audio->asked(), 0);
        EXPECT_EQ(model.microphones().size(), row.microphones.size());
    }
}

// A record click that comes while the microphone check after the start has not answered yet
// starts the recording, or says that no microphone is there, as a click after it does: the
// start asks the sound server itself.
TEST(AppLaunch, ARecordClickBeforeTheMicrophoneCheckStartsOrSaysWhatIsMissing) {
    for (const MicrophoneCase& row : microphoneCases) {
        SCOPED_TRACE(row.name);
        DesktopFolders folders;
        TestHost testHost;
        auto audio = std::make_shared<CountingAudioSystem>(row.microphones);
        std::shared_ptr<HeldFirstCheckRecorder> recorder;
        KavrelApp application(signedInHost(testHost, audio, &recorder));
        ASSERT_EQ(application.launch(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(application.isReady() && recorder && recorder->isHolding(), hangGuardMs);

        AppModel& model = application.model();
        MainWindow& window = application.mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(model.canStartFromUI(), hangGuardMs);
        QWidget* control = findVisible<QWidget>(window, "startRecordingControl");
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(model.micPermission(), PermissionState::notDetermined);
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());

        if (row.microphones.empty()) {
            QTRY_VERIFY_WITH_TIMEOUT(model.startBlocker().has_value(), hangGuardMs);
            EXPECT_EQ(*model.startBlocker(), StartBlocker::audioDeviceMissing());
            QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(window, "startBlockerView") != nullptr, hangGuardMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(isCapturing(model.phase()), hangGuardMs);
            EXPECT_FALSE(model.startBlocker().has_value());
        }
        // The check after the start answers later all the same.
        recorder->release();
        QTRY_VERIFY_WITH_TIMEOUT(model.micPermission() == PermissionState::granted, hangGuardMs);
    }
}

// On a desktop without a browser the sign-in's address is offered to copy in the main window, and
// the sign-in waits for it: the address opened by hand comes back with its code and signs in.
TEST(AppLaunch, ABrowserSignInWithNoBrowserOffersItsAddressAndStillSignsIn) {
    DesktopFolders folders;
    FakeDesktopOpener desktop(3);  // xdg-open's answer when it finds no browser
    TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    KavrelApp application(testHost.host());
    ASSERT_EQ(application.launch(), std::nullopt);
    ASSERT_TRUE(application.isReady());
    MainWindow& window = application.mainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(window, "providerGoogle") != nullptr, hangGuardMs);
    QTest::mouseClick(findVisible<QWidget>(window, "providerGoogle"), Qt::LeftButton);

    const QString address = QStringLiteral("https://mock-auth.kavrey.invalid/mock/google");
    KavrelModalModifier* notice = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (notice = window.findChild<KavrelModalModifier*>(QStringLiteral("unopenedAddressNotice"))) != nullptr,
        hangGuardMs);
    EXPECT_EQ(desktop.addresses(), QStringList{address});
    ASSERT_TRUE(notice->isPresented());
    auto* shown = notice->host()->findChild<KavrelLabel*>(QStringLiteral("unopenedAddress"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), address);
    QTest::mouseClick(notice->host()->findChild<QWidget*>(QStringLiteral("copyAddressButton")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);

    // The browser the user opened by hand comes back, as a second start hands its address over.
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=by-hand"));
    QTRY_VERIFY_WITH_TIMEOUT(application.environment().sessionManager()->state().isSignedIn(), hangGuardMs);
}

#include "AppLaunchTests.moc"
