/*
 * Runs one recorder per case against a fake sound server in a given condition and compares what
 * the user would be told with a table. Each pass builds a healthy server, lets the case spoil it,
 * makes a fresh recorder on it, asks the permission questions and then tries to start. The same
 * condition can give different answers to a check, a request and a start, so the table holds them
 * separately.
 */
#include "tests/Platform/Audio/RecorderTestFixture.hpp"

#include <pulse/def.h>

using namespace kavrel;

// What the user is told when recording cannot begin: a missing microphone is a missing device,
// a refusal of the sound server is a refused permission, and a check never answers "denied" for
// something that is not a refusal.
TEST_F(RecorderTest, DeviceAndPermissionAnswersSayWhatIsWrong) {
    // `arrange` changes a server that already has two microphones, one output and defaults, so a
    // case states only its difference. An empty `startError` means that the start must succeed.
    struct Case {
        const char* name;
        std::function<void(FakeAudioSystem&)> arrange;
        std::string microphone;
        std::optional<RecorderError> startError;
        PermissionState checkMicrophone;
        PermissionState requestMicrophone;
        PermissionState checkSystem;  // also the audio-capture check
        PermissionState requestSystem;  // also the audio-capture request
    };
    const auto granted = PermissionState::granted;
    const auto denied = PermissionState::denied;
    const auto unknown = PermissionState::notDetermined;
    const std::vector<Case> cases{
        {"everything there", [](FakeAudioSystem&) {}, "", std::nullopt, granted, granted, granted, granted},
        {"no source at all", [](FakeAudioSystem& audio) { audio.setSources({}); }, "", RecorderError::noMicrophone(),
         granted, granted, granted, granted},
        {"no default source", [](FakeAudioSystem& audio) { audio.setDefaults(AudioServerDefaults{"speakers", ""}); }, "",
         RecorderError::noMicrophone(), granted, granted, granted, granted},
        {"the default source is another output's monitor",
         [](FakeAudioSystem& audio) {
             // The only source is the monitor of output 0, the "speakers", and it is also the
             // default. It must not pass for a microphone, so the start fails as if there were no
             // source.
             auto monitor = FakeAudioSystem::microphone(9, "speakers.monitor", 2);
             monitor.monitorOfSink = 0;
             audio.setSources({monitor});
             audio.setDefaults(AudioServerDefaults{"speakers", "speakers.monitor"});
         },
         "", RecorderError::noMicrophone(), granted, granted, granted, granted},
        {"the chosen microphone is there, the default is not",
         [](FakeAudioSystem& audio) { audio.setDefaults(AudioServerDefaults{"speakers", "missing"}); }, "headset",
         std::nullopt, granted, granted, granted, granted},
        {"the sound server refuses access",
         [](FakeAudioSystem& audio) { audio.failOpens(AudioSystemError{PA_ERR_ACCESS, "access denied"}); }, "",
         RecorderError::permissionDenied(), denied, denied, unknown, denied},
        {"no output to tap", [](FakeAudioSystem& audio) { audio.setDefaults(AudioServerDefaults{"", "mic"}); }, "",
         std::nullopt, granted, granted, unknown, denied},
        {"the sound server is down",
         [](FakeAudioSystem& audio) {
             // The source list is empty here as in "no source at all", but the defaults are gone
             // too and opening fails. The start must then blame the server, not a missing
             // microphone.
             audio.setSources({});
             audio.setSinks({});
             audio.setDefaults(std::nullopt);
             audio.failOpens(AudioSystemError{PA_ERR_CONNECTIONREFUSED, "connect to the sound server"});
         },
         "", RecorderError::startFailed("sound server unreachable"), unknown, denied, unknown, denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server keeps captures and failures of the previous case out of
        // `runningCaptureCount()` and the answers.
        audio = std::make_shared<FakeAudioSystem>();
        audio->setSources({FakeAudioSystem::microphone(1, "mic"), FakeAudioSystem::microphone(2, "headset", 2)});
        audio->setSinks({FakeAudioSystem::output(0, "speakers")});
        audio->setDefaults(AudioServerDefaults{"speakers", "mic"});
        audio->deliverOnOpen(true);
        c.arrange(*audio);
        // Made only now because `makeRecorder()` hands over the server `audio` points to at that
        // moment; the recorder from the fixture's constructor still holds the earlier one.
        recorder = makeRecorder();

        EXPECT_EQ(recorder->checkMicrophonePermission(), c.checkMicrophone);
        EXPECT_EQ(recorder->requestMicrophonePermission(), c.requestMicrophone);
        EXPECT_EQ(recorder->checkSystemAudioPermission(), c.checkSystem);
        EXPECT_EQ(recorder->checkAudioCapturePermission(), c.checkSystem);
        EXPECT_EQ(recorder->requestSystemAudioPermission(), c.requestSystem);
        EXPECT_EQ(recorder->requestAudioCapturePermission(), c.requestSystem);

        // System audio is off, so only the microphone decides: "no output to tap" still starts
        // although its system audio request is denied.
        const auto started = recorder->start(input(SystemAudioMode::off, c.microphone));
        if (c.startError) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), *c.startError);
            // A failed start must not leave a half-opened capture behind.
            EXPECT_EQ(audio->runningCaptureCount(), 0);
        } else {
            ASSERT_TRUE(started);
            EXPECT_EQ(running(true, false)->microphoneName(), c.microphone.empty() ? "mic" : c.microphone);
            ASSERT_TRUE(recorder->stop());
        }
    }
}
