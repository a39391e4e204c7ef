/*
 * Drives MeetingDetectionService without real sound, windows or waiting: a fake sound server and
 * window source supply the evidence, and a hand-driven scheduler supplies the time. A test changes
 * the record streams or the front window, advances the scheduler, then reads the collected log
 * lines and prompts. A change of streams reaches the service before the fake's setter returns, so
 * an edge's log line can be checked at once, while the confirmation and later scans need
 * advance(). Tests call start() themselves, because what was arranged before it counts as the
 * baseline and not as an edge. The last test covers the stored list of muted names by itself.
 */
#include "Kavrel/Native/MeetingDetectionService.hpp"
#include "Kavrel/Native/MutedApps.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ManualScheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavrel;

namespace {

// Process 100 is not the process 200 that micTaken() records with by default, so the prompts in
// these tests don't depend on the front window and the recorder being one process.
const DesktopApplication zoom{100, {"zoom", "zoom"}};
const DesktopApplication teams{110, {"teams-for-linux"}};
const DesktopApplication firefox{300, {"navigator", "firefox", "firefox-esr"}};
const DesktopApplication editor{400, {"gedit", "gedit"}};
// Must stay different from 9, the index of the speakers' monitor, because tests tell a real input
// from a monitor by these indexes.
constexpr std::uint32_t microphoneIndex = 1;

/// A detector over a fake sound server and window system on a hand-driven clock.
struct DetectionRig {
    // Leaves the rig one step from a prompt: Zoom is in front and running, the microphone is free,
    // and the service is built but not started. A test thus needs just start() and micTaken() for
    // the normal path, and changes one thing for an exception. The callbacks capture this, so a
    // rig has to stay at its address.
    DetectionRig() {
        audio->setSources({FakeAudioSystem::microphone(microphoneIndex, "usb-mic"), monitorSource()});
        windows->front = zoom;
        windows->running = {zoom};
        detection = std::make_unique<MeetingDetectionService>(MeetingDetectionService::Dependencies{
            audio, windows, defaults, queue, clock, [this](const std::string& line) { lines.push_back(line); }});
        detection->onMeetingDetected = [this](const std::string& name) { prompts.push_back(name); };
    }

    // Gives the fake server a second source that looks like a microphone except for monitorOfSink.
    // That field is what must keep it out of the monitored devices, so the start line counts 1
    // input device although two sources exist.
    static AudioDeviceInfo monitorSource() {
        AudioDeviceInfo monitor = FakeAudioSystem::microphone(9, "speakers.monitor", 2);
        monitor.monitorOfSink = 3;
        return monitor;
    }

    /// Another program starts recording on `source`.
    void micTaken(std::uint32_t source = microphoneIndex, int processId = 200, bool corked = false) {
        // Replaces the whole stream list and reuses stream index 50. A second call therefore
        // changes who is recording and does not add a recorder; tests with two recorders set the
        // list themselves.
        audio->setRecordStreams({RecordStreamInfo{50, source, corked, "Zoom", "zoom", processId}});
    }
    void micReleased() { audio->setRecordStreams({}); }

    // Compares whole lines, so the wording, the device count and the six decimals of the delays in
    // the expected texts are part of what the tests fix.
    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

    // The order of these members matters: the scheduler is built from the clock and the queue from
    // the scheduler, and the constructor body uses them all. Members die in reverse order, so
    // audioTestHold, declared last, lets go while the detection still exists.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::shared_ptr<SerialQueue> queue = scheduler->makeQueue("main");
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    std::shared_ptr<FakeDesktopWindowSource> windows = std::make_shared<FakeDesktopWindowSource>();
    std::shared_ptr<InMemoryKeyValueStore> defaults = std::make_shared<InMemoryKeyValueStore>();
    std::unique_ptr<MeetingDetectionService> detection;
    std::vector<std::string> lines;
    std::vector<std::string> prompts;
    std::shared_ptr<void> audioTestHold;
};

// The rig is a separate base and not the fixture itself, so that tests looping over cases can
// build a fresh one for each case and carry no debounce or prompt memory into the next.
class MeetingDetectionTest : public ::testing::Test, public DetectionRig {};

TEST_F(MeetingDetectionTest, AMicrophoneEdgeWithAMeetingInFrontPromptsAfterTheConfirmationWindow) {
    detection->start();
    EXPECT_TRUE(logged("mic-usage monitor gestart (1 input-devices)"));
    micTaken();
    EXPECT_TRUE(logged("mic actief geworden — evalueren"));
    EXPECT_TRUE(logged("→ bevestiging over 2.000000s (mic moet in gebruik blijven)"));
    // Stops just short of the 2 s confirmation; the next 0.1 s reaches it exactly, so the prompt
    // is due at the limit itself and not after it.
    scheduler->advance(1.9);
    EXPECT_TRUE(prompts.empty());
    scheduler->advance(0.1);
    EXPECT_EQ(prompts, std::vector<std::string>{"Zoom"});
    EXPECT_TRUE(logged("→ prompt voor Zoom (mic ≥2.000000s in gebruik)"));
    EXPECT_TRUE(detection->alreadyPromptedThisMicSession);
}

TEST_F(MeetingDetectionTest, AMicrophoneReleasedWithinTheWindowGivesNoPrompt) {
    detection->start();
    micTaken();
    scheduler->advance(1.0);
    // The line is expected before the clock moves again: the release itself ends the confirmation,
    // 1 s into the window. Advancing by 5 s then shows that nothing left over still prompts.
    micReleased();
    EXPECT_TRUE(logged("mic alweer vrij binnen bevestigingsvenster — geen prompt (device-probe)"));
    scheduler->advance(5);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(MeetingDetectionTest, TheMeetingLeavingTheFrontDuringTheWindowGivesNoPrompt) {
    detection->start();
    micTaken();
    // The microphone stays taken while the front window changes, so the confirmation has to look
    // at the front window again when it ends and can't rely on what it saw at the edge. The missed
    // confirmation must not count as a prompt, or the later scan would stay silent too.
    windows->front = editor;
    scheduler->advance(2);
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(logged("→ geen frontmost meeting-app meer na bevestiging — geen prompt (frontmost-scan vangt dit op)"));
    // The next scan finds the meeting in front again.
    windows->front = zoom;
    scheduler->advance(MeetingDetectionService::scanInterval);
    EXPECT_EQ(prompts, std::vector<std::string>{"Zoom"});
    EXPECT_TRUE(logged("frontmost-scan prompt voor Zoom (mic in gebruik)"));
}

// Timeline: edge at 0 s, prompt at 2 s, refused edge at 32 s, accepted edge at 94 s, second prompt
// at 96 s. The refused edge must not restart the 90 s: counted from 32 s, the edge at 94 s would
// come after just 62 s and be refused as well.
TEST_F(MeetingDetectionTest, TheDebounceHoldsANewEdgeFor90Seconds) {
    detection->start();
    micTaken();
    scheduler->advance(2);
    ASSERT_EQ(prompts.size(), 1u);
    micReleased();
    EXPECT_TRUE(logged("mic vrijgegeven — prompt-guard gereset"));
    scheduler->advance(30);
    micTaken();
    EXPECT_TRUE(logged("→ debounce actief"));
    scheduler->advance(2);
    EXPECT_EQ(prompts.size(), 1u);
    micReleased();
    scheduler->advance(60);
    // The first edge logged the same confirmation line, so without clearing, the check below would
    // pass on the old one.
    lines.clear();
    micTaken();
    EXPECT_TRUE(logged("→ bevestiging over 2.000000s (mic moet in gebruik blijven)"));
    scheduler->advance(2);
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(MeetingDetectionTest, AMicrophoneInUseAtStartIsNoEdgeButTheFirstScanPrompts) {
    micTaken();
    detection->start();
    // The clock has not moved since start(), so the first scan runs within start() itself and
    // needs no confirmation time.
    EXPECT_EQ(prompts, std::vector<std::string>{"Zoom"});
    EXPECT_TRUE(logged("frontmost-scan prompt voor Zoom (mic in gebruik)"));
    lines.clear();
    micTaken(microphoneIndex, 201);  // the streams change, the microphone stays in use
    EXPECT_FALSE(logged("mic actief geworden — evalueren"));
    // The scan does not prompt twice for the same application.
    scheduler->advance(MeetingDetectionService::scanInterval * 6);
    EXPECT_EQ(prompts.size(), 1u);
}

// Each case breaks one condition of an otherwise complete meeting and expects the line of the
// guard that stopped it. An own recording and an audio test share one line. With Zoom muted, the
// line still names the front window by its identifier, "zoom", which tells that case from an empty
// front, shown as "?".
TEST_F(MeetingDetectionTest, GuardsSuppressAnEdgeWithTheirOwnLine) {
    struct Case {
        const char* name;
        std::function<void(DetectionRig&)> arrange;
        std::string line;
    };
    const std::vector<Case> cases{
        {"disabled", [](auto& t) { t.defaults->setBool(false, "kavrel_notify_detected"); },
         "→ detectie uitgeschakeld in instellingen"},
        {"recording", [](auto& t) { t.detection->recordingActive = true; }, "→ onderdrukt: eigen opname/audiotest"},
        {"audio test", [](auto& t) { t.audioTestHold = t.detection->holdAudioTest(); }, "→ onderdrukt: eigen opname/audiotest"},
        {"prompted", [](auto& t) { t.detection->alreadyPromptedThisMicSession = true; }, "→ al geprompt deze mic-sessie"},
        {"no meeting", [](auto& t) { t.windows->front = editor; }, "→ geen frontmost meeting-app (frontmost: gedit)"},
        {"nothing in front", [](auto& t) { t.windows->front.reset(); }, "→ geen frontmost meeting-app (frontmost: ?)"},
        {"muted", [](auto& t) { t.detection->mute("Zoom"); }, "→ geen frontmost meeting-app (frontmost: zoom)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionRig fresh;
        // Arranged before start(), so start() must also leave a set recordingActive, a held audio
        // test and a set prompt flag as they are. The audio test's hold is stored in the rig
        // because it ends when its last owner lets go.
        c.arrange(fresh);
        fresh.detection->start();
        // Drops the lines of start(), so that the expected line can come just from the edge or
        // what follows it.
        fresh.lines.clear();
        fresh.micTaken();
        // Ten seconds cover the 2 s confirmation with room to spare, so a prompt that was merely
        // delayed would show up here.
        fresh.scheduler->advance(10);
        EXPECT_TRUE(fresh.logged(c.line));
        EXPECT_TRUE(fresh.prompts.empty());
    }
}

// Two holds overlap, as when two screens test the microphone at once. Releasing the first must
// leave the test active, so the service has to track the holders and not a plain on/off flag.
TEST_F(MeetingDetectionTest, AnEdgeIsSuppressedUntilTheLastAudioTestLetsGo) {
    detection->start();
    auto settingsPanel = detection->holdAudioTest();
    auto dashboardRow = detection->holdAudioTest();
    settingsPanel.reset();
    EXPECT_TRUE(detection->audioTestActive());
    micTaken();
    scheduler->advance(10);
    EXPECT_TRUE(prompts.empty());

    // Freeing the microphone before the last hold ends makes the next micTaken() a change from
    // free to taken, and so a new edge.
    micReleased();
    dashboardRow.reset();
    EXPECT_FALSE(detection->audioTestActive());
    micTaken(microphoneIndex, 201);
    scheduler->advance(10);
    EXPECT_EQ(prompts, std::vector<std::string>{"Zoom"});
}

// The first case is the reference; each of the others changes one property of it: the stream is
// corked, the process is this program, the source is a monitor, or the source is not in the
// server's list. Any one of these is enough for the microphone to count as free.
TEST_F(MeetingDetectionTest, OnlyAnotherProgramsRunningStreamOnARealInputCounts) {
    detection->start();
    struct Case {
        const char* name;
        std::uint32_t source;
        int processId;
        bool corked;
        bool inUse;
    };
    const Case cases[] = {
        {"other program", microphoneIndex, 200, false, true},
        {"paused stream", microphoneIndex, 200, true, false},
        {"this program", microphoneIndex, audio->ownProcessId(), false, false},
        {"monitor of the speakers", 9, 200, false, false},
        {"unknown source", 77, 200, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        micTaken(c.source, c.processId, c.corked);
        EXPECT_EQ(detection->anyInputDeviceInUse(), c.inUse);
        // Frees the microphone so that a case can't inherit the in-use state of the one before.
        micReleased();
    }
}

// Muting works on the shown name "Zoom" and not on the window identifier "zoom", so the first mute
// has no effect. The detection is not started here: activeMeetingAppName() reads the current
// windows by itself.
TEST_F(MeetingDetectionTest, MutedNamesAreComparedExactly) {
    detection->mute("zoom");
    EXPECT_EQ(detection->activeMeetingAppName(), "Zoom");
    detection->mute("Zoom");
    EXPECT_EQ(detection->activeMeetingAppName(), std::nullopt);
}

TEST_F(MeetingDetectionTest, TheFrontApplicationWinsOverOnesRunningBehindIt) {
    // Teams comes first in this list and also wins when both record without a known front window.
    // Getting "Zoom" here therefore shows that the front window is decisive.
    windows->running = {teams, zoom};
    windows->front = zoom;
    EXPECT_EQ(detection->activeMeetingAppName(), "Zoom");
    windows->front = teams;
    EXPECT_EQ(detection->activeMeetingAppName(), "Microsoft Teams");
}

TEST(MeetingServiceTitles, BrowserTitlesNameTheirService) {
    // The pairs mark the limits of the matching. "MEET" counts in capitals and with either kind of
    // dash, but "Meeting notes" must not pass for Meet just because it begins with the same
    // letters. A bare "Zoom" is too little, while "Zoom" after a dash or followed by "Meeting" or
    // "Workplace" is enough.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Standup - Google Meet", "Google Meet"},
        {"MEET \xE2\x80\x93 abc-defg-hij", "Google Meet"},
        {"Meet - abc-defg-hij", "Google Meet"},
        {"Meeting notes - Google Docs", std::nullopt},
        {"Chat | Microsoft Teams", "Microsoft Teams"},
        {"Zoom", std::nullopt},
        {"Weekly sync - Zoom", "Zoom"},
        {"Zoom Meeting", "Zoom"},
        {"Zoom Workplace", "Zoom"},
        {"Cisco Webex", "Webex"},
        {"", std::nullopt},
    };
    for (const auto& [title, service] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(MeetingDetectionService::serviceFromTitle(title), service);
    }
}

TEST_F(MeetingDetectionTest, ABrowserInFrontIsMatchedByItsOwnWindowsTitles) {
    windows->front = firefox;
    // Fields are process, title and whether it is an application window. A window counts when it
    // belongs to the front browser's process and is an application window; an untitled one is
    // passed over and doesn't end the search. Here that leaves the fourth, and the Google Meet
    // window of process 500 must not win although it comes earlier.
    windows->shownWindows = {
        {firefox.processId, "Inbox", false},                     // not an application window
        {500, "Standup - Google Meet", true},                     // another program's window
        {firefox.processId, std::nullopt, true},                  // untitled
        {firefox.processId, "Weekly sync - Zoom", true},
    };
    EXPECT_EQ(detection->frontmostBrowserService(), "Zoom");
    windows->shownWindows = {{firefox.processId, std::nullopt, true}};
    // Asks repeatedly because the warning about untitled windows may be logged once and not at
    // every lookup, which would fill the log during scans.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(detection->frontmostBrowserService(), std::nullopt);
    }
    EXPECT_EQ(count("browservenster zonder titel — venstertitel niet leesbaar; browserdetectie inactief"), 1);
    // A browser service counts as a meeting for the edge path too.
    windows->shownWindows = {{firefox.processId, "Standup - Google Meet", true}};
    EXPECT_EQ(detection->activeMeetingAppName(), "Google Meet");
    // Muting applies to services found through a browser title just as it does to applications.
    detection->mute("Google Meet");
    EXPECT_EQ(detection->activeMeetingAppName(), std::nullopt);
}

// The scan remembers whom it prompted for and drops an application that is no longer running, so a
// later start of it can prompt again. A browser service has no entry of its own in the running
// list, so being absent there says nothing about it and its name must stay.
TEST_F(MeetingDetectionTest, TheScanForgetsQuitApplicationsButKeepsBrowserServices) {
    micTaken();
    detection->start();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(detection->promptedByFrontmostScan.contains("Zoom"));
    detection->promptedByFrontmostScan.insert("Google Meet");
    windows->running = {};
    scheduler->advance(MeetingDetectionService::scanInterval);
    EXPECT_FALSE(detection->promptedByFrontmostScan.contains("Zoom"));
    EXPECT_TRUE(detection->promptedByFrontmostScan.contains("Google Meet"));
}

TEST_F(MeetingDetectionTest, RestartingLeavesOneSubscriptionAndADeviceChangeReattachesOnce) {
    detection->start();
    detection->stop();
    detection->start();
    // Stopping must give up the old subscription; if it were left behind, the count would be 2 and
    // one change would be handled twice.
    EXPECT_EQ(audio->listenerCount(), 1);
    EXPECT_EQ(detection->monitoredDevices(), (std::set<std::uint32_t>{microphoneIndex}));

    // A headset arrives (and is already recorded by a meeting): a burst of device events
    // re-attaches once, 0.4 s after the last, and takes the new baseline without an edge.
    audio->setSources({FakeAudioSystem::microphone(microphoneIndex, "usb-mic"), FakeAudioSystem::microphone(2, "headset"),
                       monitorSource()});
    audio->setRecordStreams({});
    lines.clear();
    audio->emitEvent(AudioSystemEvent::devicesChanged);
    // The events come at 0 s and 0.3 s. At 0.6 s the old device set must still hold, since the
    // second event restarted the 0.4 s wait; a wait counted from the first would have ended at 0.4
    // s. At 0.7 s the headset is added.
    scheduler->advance(0.3);
    audio->emitEvent(AudioSystemEvent::devicesChanged);
    scheduler->advance(0.3);
    EXPECT_EQ(detection->monitoredDevices().size(), 1u);
    scheduler->advance(0.1);
    EXPECT_EQ(detection->monitoredDevices(), (std::set<std::uint32_t>{microphoneIndex, 2}));
    // An edge from source 2 shows that the headset is really watched and not merely listed.
    micTaken(2);
    EXPECT_TRUE(logged("mic actief geworden — evalueren"));

    // The edge just above left a confirmation pending, so zero timers means that stop() cancels
    // that one as well as the repeating scan.
    detection->stop();
    EXPECT_EQ(audio->listenerCount(), 0);
    EXPECT_EQ(scheduler->timerCount(), 0);
}

// Stops between the edge and its confirmation; the 5 s that follow would have covered the 2 s
// wait. The microphone is never released, so the second start() is still in the same microphone
// session and must keep the flag that says it was prompted for.
TEST_F(MeetingDetectionTest, StopKeepsThePromptMemoryAndCancelsAPendingConfirmation) {
    detection->start();
    micTaken();
    detection->stop();
    scheduler->advance(5);
    EXPECT_TRUE(prompts.empty());
    detection->alreadyPromptedThisMicSession = true;
    detection->start();
    EXPECT_TRUE(detection->alreadyPromptedThisMicSession);
}

/// A session whose window system cannot tell what is in front (Wayland): the programs recording
/// from the microphone, as the sound server names them, are the evidence.
class MeetingDetectionWithoutWindowsTest : public MeetingDetectionTest {
protected:
    // Runs after the rig's constructor and undoes its front window. Zoom stays in the running
    // list, so the cases that expect no meeting also show that a merely running meeting
    // application is no evidence.
    MeetingDetectionWithoutWindowsTest() {
        windows->available = false;
        windows->front.reset();
    }

    void recordedBy(const std::string& applicationName, const std::string& binary, int processId = 200) {
        audio->setRecordStreams({RecordStreamInfo{50, microphoneIndex, false, applicationName, binary, processId}});
    }
};

TEST_F(MeetingDetectionWithoutWindowsTest, TheProgramRecordingTheMicrophoneNamesTheMeeting) {
    struct Case {
        const char* applicationName;
        const char* binary;
        std::optional<std::string> meeting;
    };
    // Either name can identify the meeting: an empty application name leaves it to the binary
    // "zoom.real", and with the generic binary "electron" the application name decides. Browsers
    // give none, because without window titles their recording can't be tied to a service.
    const Case cases[] = {
        {"ZOOM VoiceEngine", "zoom", "Zoom"},
        {"", "zoom.real", "Zoom"},
        {"teams-for-linux", "electron", "Microsoft Teams"},
        {"Slack", "slack", "Slack"},
        {"Firefox", "firefox-esr", std::nullopt},
        {"Google Chrome", "chrome", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.applicationName) + " / " + c.binary);
        DetectionRig fresh;
        fresh.windows->available = false;
        fresh.windows->front.reset();
        fresh.detection->start();
        fresh.lines.clear();
        fresh.audio->setRecordStreams({RecordStreamInfo{50, microphoneIndex, false, c.applicationName, c.binary, 200}});
        fresh.scheduler->advance(MeetingDetectionService::flankConfirmDelay);
        EXPECT_EQ(fresh.prompts, c.meeting ? std::vector<std::string>{*c.meeting} : std::vector<std::string>{});
        if (!c.meeting) {
            // The log names the recorder by its application name, else by its binary, else as "?":
            // "Firefox" with "firefox-esr" is logged as Firefox, and two empty names as "?".
            const std::string user = *c.applicationName ? c.applicationName : *c.binary ? c.binary : "?";
            EXPECT_TRUE(fresh.logged("→ geen meeting-app aan de microfoon (actief venster onbekend; microfoon in gebruik door: " +
                                     user + ")"));
        }
    }
}

TEST_F(MeetingDetectionWithoutWindowsTest, OnlyAMeetingAppOnTheMicrophoneCountsAndMutingStillHolds) {
    // This program's own stream and one on the speakers' monitor are no evidence.
    audio->setRecordStreams({RecordStreamInfo{50, microphoneIndex, false, "ZOOM VoiceEngine", "zoom", audio->ownProcessId()},
                             RecordStreamInfo{51, 9, false, "teams-for-linux", "teams", 201}});
    detection->start();
    EXPECT_EQ(detection->activeMeetingAppName(), std::nullopt);
    // Two programs on the microphone: the priority order decides, and a muted one is passed over.
    audio->setRecordStreams({RecordStreamInfo{50, microphoneIndex, false, "ZOOM VoiceEngine", "zoom", 200},
                             RecordStreamInfo{51, microphoneIndex, false, "teams-for-linux", "teams", 201}});
    // Zoom's stream is listed first, yet Teams wins, so the order comes from the service and not
    // from the server's stream list.
    EXPECT_EQ(detection->activeMeetingAppName(), "Microsoft Teams");
    detection->mute("Microsoft Teams");
    EXPECT_EQ(detection->activeMeetingAppName(), "Zoom");
    EXPECT_TRUE(logged("geen X11-sessie — actief venster en venstertitels onbekend; een meeting wordt alleen herkend aan "
                       "een meeting-app die zelf de microfoon opneemt, niet in de browser"));
}

TEST_F(MeetingDetectionWithoutWindowsTest, OnePromptPerMicrophoneSessionFromEitherPath) {
    detection->start();
    recordedBy("ZOOM VoiceEngine", "zoom");
    scheduler->advance(MeetingDetectionService::flankConfirmDelay);
    ASSERT_EQ(prompts, std::vector<std::string>{"Zoom"});
    // The meeting goes on well past the debounce: the scans that follow stay quiet.
    scheduler->advance(MeetingDetectionService::scanInterval * 10);
    EXPECT_EQ(prompts.size(), 1u);

    // The next call, after the microphone was let go, is a session of its own.
    micReleased();
    // This edge comes after the long advance above, so the debounce can't hold it back; what
    // remains to be shown is that the release reset the session's prompt flag.
    recordedBy("ZOOM VoiceEngine", "zoom", 202);
    scheduler->advance(MeetingDetectionService::flankConfirmDelay);
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(MeetingDetectionWithoutWindowsTest, AMeetingAlreadyOnTheMicrophoneAtStartIsPromptedOnceByTheScan) {
    recordedBy("ZOOM VoiceEngine", "zoom");
    detection->start();
    EXPECT_EQ(prompts, std::vector<std::string>{"Zoom"});
    EXPECT_TRUE(detection->alreadyPromptedThisMicSession);
    // Another program joins the microphone: still the same session.
    audio->setRecordStreams({RecordStreamInfo{50, microphoneIndex, false, "ZOOM VoiceEngine", "zoom", 200},
                             RecordStreamInfo{51, microphoneIndex, false, "Slack", "slack", 203}});
    // Waits past the debounce and one more scan, so that the silence is owed to the session's flag
    // and not to the debounce. Slack would be a meeting of its own, but it joined a microphone
    // that was never free in between.
    scheduler->advance(MeetingDetectionService::debounce + MeetingDetectionService::scanInterval);
    EXPECT_EQ(prompts.size(), 1u);
}

// Text stored under the key is split at commas, trimmed of spaces and tabs, and emptied of blank
// parts: " Zoom ,\t, Slack,Webex " gives three names, not four. Adding a name must keep a comma
// inside it, so the list can't simply be joined with commas again. Adding "Zoom" a second time
// changes nothing, and new names go to the end.
TEST(MutedAppsTest, ReadsTheOldJoinedTextAndKeepsNamesWithCommas) {
    InMemoryKeyValueStore store;
    EXPECT_TRUE(MutedApps::read(store).empty());
    store.setString(" Zoom ,\t, Slack,Webex ", MutedApps::key);
    EXPECT_EQ(MutedApps::read(store), (std::vector<std::string>{"Zoom", "Slack", "Webex"}));
    MutedApps::add(store, "Acme, Inc. Meetings");
    MutedApps::add(store, "Zoom");
    EXPECT_EQ(MutedApps::read(store), (std::vector<std::string>{"Zoom", "Slack", "Webex", "Acme, Inc. Meetings"}));
    store.removeValue(MutedApps::key);
    EXPECT_TRUE(MutedApps::read(store).empty());
}

}  // namespace
