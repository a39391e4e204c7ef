// Meeting detection on the real sound server of the test command and a real X server with a
// window manager: a second program starts recording from the microphone while a meeting
// client's window is in front.

#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "Kavrel/Native/X11WindowSource.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/VirtualDisplay.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <chrono>

using namespace kavrel;
using namespace kavrel::audiotest;
using namespace kavrel::test;

namespace {

using Moment = std::chrono::steady_clock::time_point;

/// The detection tests' own microphone on the test server: nothing else records from it.
constexpr const char* detectionMicrophone = "kavrel_detect_mic";

/// The sound server as it is, but with that one microphone as its only input, so that the
/// capture tests recording from the server's other microphone meanwhile cannot look like a
/// meeting starting (or keep the microphone busy, so that no start is seen).
class OneInputAudioSystem final : public AudioSystem {
public:
    OneInputAudioSystem(std::shared_ptr<AudioSystem> server, std::string input)
        : server_(std::move(server)), input_(std::move(input)) {}

    std::vector<AudioDeviceInfo> sources() override {
        auto sources = server_->sources();
        std::erase_if(sources, [&](const AudioDeviceInfo& source) { return source.name != input_; });
        return sources;
    }
    std::vector<AudioDeviceInfo> sinks() override { return server_->sinks(); }
    std::optional<AudioServerDefaults> defaults() override { return server_->defaults(); }
    std::vector<PlaybackStreamInfo> playbackStreams() override { return server_->playbackStreams(); }
    std::vector<RecordStreamInfo> recordStreams() override { return server_->recordStreams(); }
    std::expected<void, AudioSystemError> setDefaultSink(const std::string& name) override {
        return server_->setDefaultSink(name);
    }
    int ownProcessId() const override { return server_->ownProcessId(); }
    std::unique_ptr<AudioSubscription> subscribe(std::shared_ptr<SerialQueue> queue,
                                                 std::function<void(AudioSystemEvent)> listener) override {
        return server_->subscribe(std::move(queue), std::move(listener));
    }
    std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> openCapture(
        const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) override {
        return server_->openCapture(request, std::move(queue), std::move(callback));
    }

private:
    std::shared_ptr<AudioSystem> server_;
    std::string input_;
};

/// True once a window manager runs on the display: it names its check window on the root window.
bool windowManagerRuns(const std::string& display) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    bool runs = false;
    xcb_ewmh_connection_t ewmh{};
    if (xcb_connection_has_error(connection) == 0 &&
        xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr) != 0) {
        xcb_window_t check = XCB_WINDOW_NONE;
        runs = xcb_ewmh_get_supporting_wm_check_reply(
                   &ewmh, xcb_ewmh_get_supporting_wm_check(&ewmh, ewmh.screens[screen]->root), &check, nullptr) != 0 &&
               check != XCB_WINDOW_NONE;
        xcb_ewmh_connection_wipe(&ewmh);
    }
    xcb_disconnect(connection);
    return runs;
}

bool names(const std::optional<DesktopApplication>& application, const std::string& name) {
    return application && std::ranges::find(application->identifiers, name) != application->identifiers.end();
}

TEST(MeetingDetectionOnTheSoundServer, ASecondProgramTakingTheMicrophoneUnderAMeetingWindowPromptsOnceAfterTheConfirmation) {
    auto server = std::make_shared<PulseAudioSystem>("Kavrey detection test");
    KAVREL_REQUIRE_PULSEAUDIO(*server);
    const auto sources = server->sources();
    ASSERT_TRUE(std::ranges::any_of(sources, [](const AudioDeviceInfo& source) { return source.name == detectionMicrophone; }))
        << "the test server has no " << detectionMicrophone << " (scripts/with-test-services.sh adds it)";

    // A meeting client's window, made the active one by a real window manager.
    VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "no Xvfb: install the xvfb package (scripts/setup.sh does)";
    const std::vector<std::string> onDisplay{"DISPLAY=" + display.name()};
    ChildProcess windowManager;
    if (!windowManager.start({"openbox"}, onDisplay)) GTEST_SKIP() << "no openbox (scripts/setup.sh installs it)";
    auto windows = std::make_shared<X11WindowSource>(display.name().c_str());
    ASSERT_TRUE(windows->isAvailable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowManagerRuns(display.name()); }, 20000));
    ChildProcess meeting;
    ASSERT_TRUE(meeting.start({"xmessage", "-name", "zoom", "-title", "Zoom Meeting", "Vergadering"}, onDisplay));
    QTRY_VERIFY_WITH_TIMEOUT(names(windows->frontApplication(), "zoom"), 20000);

    // The confirmation is set up right after the edge's last line: the prompt may come no
    // earlier than the confirmation time after it.
    std::optional<Moment> confirmationSetAt;
    std::vector<std::pair<std::string, Moment>> prompts;
    const auto log = [&](const std::string& line) {
        if (line.starts_with("→ bevestiging over")) confirmationSetAt = std::chrono::steady_clock::now();
    };
    MeetingDetectionService detection({std::make_shared<OneInputAudioSystem>(server, detectionMicrophone), windows,
                                       std::make_shared<InMemoryKeyValueStore>(), MainThreadQueue::make(),
                                       std::make_shared<MonotonicClock>(), log});
    detection.onMeetingDetected = [&](const std::string& name) {
        prompts.emplace_back(name, std::chrono::steady_clock::now());
    };
    detection.start();
    ASSERT_EQ(detection.monitoredDevices().size(), 1u);
    ASSERT_FALSE(detection.anyInputDeviceInUse());

    ChildProcess recorder;
    ASSERT_TRUE(recorder.start({"parec", std::string("--device=") + detectionMicrophone}));
    QTRY_VERIFY_WITH_TIMEOUT(confirmationSetAt.has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.empty(), 15000);
    // The microphone stays taken: the one prompt stays the only one.
    QTest::qWait(1500);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts.front().first, "Zoom");
    EXPECT_GE(prompts.front().second - *confirmationSetAt,
              std::chrono::duration<double>(MeetingDetectionService::flankConfirmDelay));
    EXPECT_TRUE(detection.alreadyPromptedThisMicSession);
}

}  // namespace
