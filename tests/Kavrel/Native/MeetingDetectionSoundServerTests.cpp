// Meeting detection on the real sound server of the test command: on an X11 session with a
// real X server and window manager, a second program starts recording from the microphone while
// a meeting client's window is in front; on a Wayland session, where no front window can be
// known, the program recording from the microphone is the evidence.

#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "Kavrel/Native/X11WindowSource.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/VirtualDisplay.hpp"
#include "tests/support/WindowManager.hpp"
#include "tests/support/TestRequirement.hpp"
#include "tests/support/HangGuard.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace kavrel;
using kavrel::test::hangGuardMs;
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

/// What a user does on the desktop, over a connection of its own: brings a window to the front.
class Desktop {
public:
    explicit Desktop(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), &screen_);
        ready_ = xcb_connection_has_error(connection_) == 0 &&
                 xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_), nullptr) != 0;
    }
    ~Desktop() {
        if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
        xcb_disconnect(connection_);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    /// Asks the window manager to bring the managed window of that instance name to the front,
    /// as a click on it in a task bar would. False while there is no such window.
    bool bringToFront(const std::string& instance) {
        xcb_ewmh_get_windows_reply_t clients{};
        if (!ready_ || xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &clients,
                                                      nullptr) == 0) {
            return false;
        }
        bool found = false;
        for (std::uint32_t i = 0; i < clients.windows_len && !found; ++i) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, clients.windows[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                nullptr);
            if (reply == nullptr) continue;
            const std::string names(static_cast<const char*>(xcb_get_property_value(reply)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
            if (names.substr(0, names.find('\0')) != instance) continue;
            xcb_ewmh_request_change_active_window(&ewmh_, screen_, clients.windows[i], XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                                  XCB_CURRENT_TIME, XCB_WINDOW_NONE);
            xcb_flush(connection_);
            found = true;
        }
        xcb_ewmh_get_windows_reply_wipe(&clients);
        return found;
    }

private:

    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    int screen_ = 0;
    bool ready_ = false;
};

std::string describe(const std::optional<DesktopApplication>& application) {
    if (!application) return "no application in front";
    std::string text = "in front: process " + std::to_string(application->processId);
    for (const auto& identifier : application->identifiers) text += " " + identifier;
    return text;
}

bool names(const std::optional<DesktopApplication>& application, const std::string& name) {
    return application && std::ranges::find(application->identifiers, name) != application->identifiers.end();
}

TEST(MeetingDetectionOnTheSoundServer, ASecondProgramTakingTheMicrophoneUnderAMeetingWindowPromptsOnceAfterTheConfirmation) {
    auto server = std::make_shared<PulseAudioSystem>("Kavrey detection test");
    // Its own microphone says it is the test server: the default output is not the detection's
    // and may be another test's for a while (the capture tests that change it run meanwhile).
    ASSERT_TRUE(server->isReachable()) << "no PulseAudio server reachable; run through scripts/with-test-services.sh";
    const auto sources = server->sources();
    ASSERT_TRUE(std::ranges::any_of(sources, [](const AudioDeviceInfo& source) { return source.name == detectionMicrophone; }))
        << "the test server has no " << detectionMicrophone << " (scripts/with-test-services.sh adds it)";

    // A meeting client's window, made the active one by a real window manager.
    VirtualDisplay display;
    KAVREL_TEST_NEEDS(display.start(), display.failure());
    const std::vector<std::string> onDisplay{"DISPLAY=" + display.name()};
    WindowManager windowManager(display.name());
    KAVREL_TEST_NEEDS(windowManager.start(), windowManager.failure());
    DesktopSession x11Session;
    x11Session.xServer = true;
    auto windows = std::make_shared<X11WindowSource>(display.name().c_str(), x11Session);
    ASSERT_TRUE(windows->isAvailable());
    Desktop desktop(display.name());
    // The user opens the meeting and brings it to the front. A window manager that is still
    // starting up can miss a window that appears meanwhile: the meeting is then opened again.
    ChildProcess meeting;
    auto openedAt = std::chrono::steady_clock::now();
    const auto meetingInFront = [&] {
        if (names(windows->frontApplication(), "zoom")) return true;
        if (desktop.bringToFront("zoom")) return false;
        if (!meeting.running() || std::chrono::steady_clock::now() - openedAt > std::chrono::seconds(3)) {
            meeting.stop();
            meeting.start({"xmessage", "-name", "zoom", "-title", "Zoom Meeting", "Vergadering"}, onDisplay);
            openedAt = std::chrono::steady_clock::now();
        }
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(meetingInFront(), describe(windows->frontApplication()), 30000);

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
    QTRY_VERIFY_WITH_TIMEOUT(confirmationSetAt.has_value(), hangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.empty(), hangGuardMs);
    // The microphone stays taken: the one prompt stays the only one.
    QTest::qWait(1500);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts.front().first, "Zoom");
    EXPECT_GE(prompts.front().second - *confirmationSetAt,
              std::chrono::duration<double>(MeetingDetectionService::flankConfirmDelay));
    EXPECT_TRUE(detection.alreadyPromptedThisMicSession);
}

TEST(MeetingDetectionOnTheSoundServer, OnAWaylandSessionTheMeetingClientOnTheMicrophoneIsPromptedForOnce) {
    auto server = std::make_shared<PulseAudioSystem>("Kavrey detection test");
    ASSERT_TRUE(server->isReachable()) << "no PulseAudio server reachable; run through scripts/with-test-services.sh";
    ASSERT_TRUE(std::ranges::any_of(server->sources(),
                                    [](const AudioDeviceInfo& source) { return source.name == detectionMicrophone; }))
        << "the test server has no " << detectionMicrophone << " (scripts/with-test-services.sh adds it)";

    // A Wayland session: the X11 window list is not read, whatever X server is around.
    DesktopSession wayland;
    wayland.wayland = true;
    wayland.xServer = true;
    auto windows = std::make_shared<X11WindowSource>(nullptr, wayland);
    ASSERT_FALSE(windows->isAvailable());

    std::vector<std::string> lines;
    std::vector<std::string> prompts;
    MeetingDetectionService detection({std::make_shared<OneInputAudioSystem>(server, detectionMicrophone), windows,
                                       std::make_shared<InMemoryKeyValueStore>(), MainThreadQueue::make(),
                                       std::make_shared<MonotonicClock>(),
                                       [&](const std::string& line) { lines.push_back(line); }});
    detection.onMeetingDetected = [&](const std::string& name) { prompts.push_back(name); };
    detection.start();
    ASSERT_EQ(detection.monitoredDevices().size(), 1u);
    const auto logged = [&](const std::string& start) {
        return std::ranges::any_of(lines, [&](const std::string& line) { return line.starts_with(start); });
    };

    // A browser takes the microphone: it says nothing of a meeting, and the log names it.
    {
        ChildProcess browser;
        ASSERT_TRUE(browser.start({"parec", "--client-name=Firefox", std::string("--device=") + detectionMicrophone}));
        QTRY_VERIFY_WITH_TIMEOUT(logged("→ geen meeting-app aan de microfoon (actief venster onbekend; microfoon in "
                                        "gebruik door: Firefox)"),
                                 hangGuardMs);
        browser.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!detection.anyInputDeviceInUse(), hangGuardMs);
    }

    // The meeting client takes it, under the name its sound engine gives the server.
    lines.clear();
    ChildProcess meeting;
    ASSERT_TRUE(meeting.start({"parec", "--client-name=ZOOM VoiceEngine", std::string("--device=") + detectionMicrophone}));
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.empty(), hangGuardMs);
    EXPECT_EQ(prompts, std::vector<std::string>{"Zoom"});
    // Told by the microphone's change, or by the periodic scan where that saw the client first
    // (on a busy machine the change can wait behind it): either way the one prompt of the session.
    EXPECT_TRUE(logged("→ bevestiging over") || logged("frontmost-scan prompt voor Zoom")) << lines.size() << " lines";
    EXPECT_TRUE(detection.alreadyPromptedThisMicSession);
    // Scanning again in the same microphone session prompts no more.
    detection.frontmostScan();
    EXPECT_EQ(prompts.size(), 1u);
}

}  // namespace
