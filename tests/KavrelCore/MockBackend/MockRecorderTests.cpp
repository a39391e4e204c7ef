/*
 * Runs a MockRecorder on a ManualClock and compares the events it reports with exact expectations.
 * The recorder's chunk loop sleeps on the clock, so a test moves time forward, the loop wakes, and
 * its chunks, levels and state changes land in the event log. Tests build the recorder first, then
 * start it and wait for the loop to sleep, and then step the clock. The last test leaves the
 * fixture and connects a recorder to a real upload worker and a mock server, to check the bytes
 * that get stored.
 */
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"
#include "KavrelCore/Mocks/MockSignedURLProvider.hpp"
#include "KavrelCore/Mocks/MockUploadHTTPClient.hpp"

#include "Eventually.hpp"
#include "RecorderEventLog.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

using namespace kavrel;
using Level = test::RecorderEventLog::Level;

namespace {

// The values are given by position, so reordering the fields of Behavior would change their
// meaning here. The interval of 1.0 and the chunk size of 98304 bytes return in the expected
// events below.
MockRecorder::Behavior environmentBehavior() {
    return {1.0, 98304, false, false, 0, PermissionState::granted, PermissionState::granted};
}

// An empty microphone id leaves the recorder on its built-in microphone, as the device test shows.
StartRecordingInput input(std::string microphone = "", SystemAudioMode mode = SystemAudioMode::system) {
    StartRecordingInput start;
    start.recordingId = "rec_1";
    start.microphoneDeviceId = std::move(microphone);
    start.systemAudioMode = mode;
    return start;
}

// Sets nothing but the state. Comparing an event with this result therefore also checks that its
// reason, names and error code are still at their defaults.
RecorderStateChange stateChange(RecorderState state) {
    RecorderStateChange change;
    change.state = state;
    return change;
}

// The recorder is declared last, so it is destroyed first, while the log that its handlers write
// to still exists. Keep that order when adding members.
class MockRecorderTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    test::RecorderEventLog log;
    std::shared_ptr<MockRecorder> recorder;

    // Handlers are attached before any start, so the first `recording` report is caught. A second
    // call replaces the recorder but keeps the log and the clock, including the clock's count of
    // sleeps.
    void make(MockRecorder::Behavior behavior = environmentBehavior(), std::shared_ptr<UploadWorker> uploader = nullptr) {
        recorder = MockRecorder::create(behavior, clock, std::move(uploader));
        recorder->setEventHandlers(log.handlers());
    }

    /// Starts and waits until the chunk loop sleeps.
    void startRecording(StartRecordingInput start = input()) {
        // The count is read before the start because the loop may already be asleep when start
        // returns. Waiting for one more than before, and not for a fixed number, lets a test
        // record twice: after 6 sleeps the second start waits for the 7th.
        const long before = clock->sleepsBegun();
        ASSERT_TRUE(recorder->start(start).has_value());
        ASSERT_TRUE(clock->waitForSleep(before + 1));
    }

    // Each step must let the loop finish one pass and sleep again, because callers read the log
    // right after this. A failed ASSERT leaves this helper but not the calling test.
    void passes(int count, double interval = 1.0) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(clock->step(interval));
    }

    // Gives the numbers in order of arrival since the last log.clear(), including that of a final
    // chunk.
    std::vector<std::int64_t> chunkSequences() {
        std::vector<std::int64_t> sequences;
        for (const auto& chunk : log.all<AudioChunkEvent>()) sequences.push_back(chunk.sequence);
        return sequences;
    }
};

}  // namespace

TEST_F(MockRecorderTest, AChunkAndALevelArriveEveryInterval) {
    make();
    startRecording();
    EXPECT_EQ(log.events().size(), 1u);  // the `recording` report
    // Stops a millisecond short of the interval. The remaining 0.001 completes the first second
    // and triggers one pass.
    clock->advance(0.999);
    passes(1, 0.001);

    const auto events = log.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<RecorderStateChange>(events[0]), stateChange(RecorderState::recording));
    // The third field marks the final chunk; it is true on the chunk that stop sends. The chunk
    // comes before the level within a pass.
    EXPECT_EQ(std::get<AudioChunkEvent>(events[1]), (AudioChunkEvent{1, 98304, false, 48000, 1}));
    // Levels are checked against bounds, not exact values: microphone 0.1 to 0.7, system 0.05 to
    // 0.5.
    const auto level = std::get<Level>(events[2]);
    EXPECT_GE(level.microphone, 0.1);
    EXPECT_LE(level.microphone, 0.7);
    EXPECT_GE(level.system, 0.05);
    EXPECT_LE(level.system, 0.5);

    passes(2);
    EXPECT_EQ(chunkSequences(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(log.all<Level>().size(), 3u);
    // The last two fields are the latest sequence number and the total bytes: 3 chunks of 98304
    // make 294912.
    EXPECT_EQ(recorder->runtimeState(), (RecorderRuntimeState{true, false, false, 3, 3 * 98304}));
}

TEST_F(MockRecorderTest, PausingSkipsPassesAndNumberingContinuesAfterResume) {
    make();
    startRecording();
    passes(3);
    ASSERT_TRUE(recorder->pause().has_value());
    // Drops what the first three passes logged, so the checks for emptiness cover the paused time
    // alone.
    log.clear();
    // The steps succeed during a pause, so the loop keeps sleeping and waking. It skips the output
    // and leaves the sequence and byte counters at 3 chunks.
    passes(4);
    EXPECT_TRUE(log.all<AudioChunkEvent>().empty());
    EXPECT_TRUE(log.all<Level>().empty());
    EXPECT_EQ(recorder->runtimeState(), (RecorderRuntimeState{true, true, false, 3, 3 * 98304}));

    ASSERT_TRUE(recorder->resume().has_value());
    passes(1);
    // The next number is 4 and not 8, because the four skipped passes used up no numbers.
    EXPECT_EQ(chunkSequences(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(std::get<RecorderStateChange>(log.events()[0]), stateChange(RecorderState::recording));
}

TEST_F(MockRecorderTest, StopEmitsTheNextSequenceAsTheFinalChunkOnce) {
    make();
    startRecording();
    passes(5);
    log.clear();
    // Stop sends one more chunk itself. Five passes produced 1 to 5, so the final one is 6, and it
    // is reported before the `stopped` state. The return value is that last number.
    const auto last = recorder->stop();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, 6);
    const auto events = log.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<AudioChunkEvent>(events[0]), (AudioChunkEvent{6, 98304, true, 48000, 1}));
    EXPECT_EQ(std::get<RecorderStateChange>(events[1]), stateChange(RecorderState::stopped));
    // The counters survive the stop and include the final chunk; only the recording flag has gone
    // back to false.
    EXPECT_EQ(recorder->runtimeState(), (RecorderRuntimeState{false, false, false, 6, 6 * 98304}));

    // Nothing records any more: a second stop answers the same number and emits no chunk.
    log.clear();
    EXPECT_EQ(recorder->stop(), 6);
    EXPECT_TRUE(log.all<AudioChunkEvent>().empty());
    EXPECT_EQ(log.all<RecorderStateChange>(), std::vector<RecorderStateChange>{stateChange(RecorderState::stopped)});
    // The start began one sleep and each of the five passes another, which makes 6. Ten more
    // seconds would wake a living loop and raise that count.
    clock->advance(10);
    EXPECT_EQ(clock->sleepsBegun(), 6);  // the loop has ended

    // A new start numbers from 1 again.
    log.clear();
    startRecording();
    passes(1);
    EXPECT_EQ(chunkSequences(), (std::vector<std::int64_t>{1}));
}

// With no recording there is no final chunk and the answer is 0, yet the `stopped` state is still
// reported.
TEST_F(MockRecorderTest, AStopBeforeAnyStartEmitsNothing) {
    make();
    EXPECT_EQ(recorder->stop(), 0);
    EXPECT_TRUE(log.all<AudioChunkEvent>().empty());
    EXPECT_EQ(log.all<RecorderStateChange>(), std::vector<RecorderStateChange>{stateChange(RecorderState::stopped)});
}

// Three promises put the two threads in a fixed order: the loop is inside the handler for chunk 2,
// the stop has asked the loop to end, and then the test lets the handler go on.
TEST_F(MockRecorderTest, StopWaitsForAChunkStillBeingHandedOver) {
    make();
    std::promise<void> chunkTwoEntered;
    std::promise<void> stopAsked;
    std::promise<void> releaseChunkTwo;
    auto handlers = log.handlers();
    // `inner` is copied before the assignment replaces the handler, so it calls the log's original
    // one. Capturing `handlers` by reference for that call would make the new handler call itself.
    handlers.onAudioChunk = [&, inner = handlers.onAudioChunk](const AudioChunkEvent& chunk) {
        if (chunk.sequence == 2) {
            chunkTwoEntered.set_value();
            // Held until the stop has asked the chunk loop (this thread) to end, however late
            // the machine runs the stop.
            std::mutex lock;
            std::condition_variable_any asked;
            std::unique_lock guard(lock);
            // The predicate is always false and nobody notifies, so this wait ends when a stop is
            // requested on the loop's token and not before.
            asked.wait(guard, Task::currentStopToken(), [] { return false; });
            stopAsked.set_value();
            releaseChunkTwo.get_future().wait();
        }
        // Chunk 2 reaches the log after the release. If the stop overtook it, chunk 3 would appear
        // ahead of it.
        inner(chunk);
    };
    recorder->setEventHandlers(handlers);
    startRecording();
    passes(1);
    // A plain advance, because the loop is about to be held in the handler and can't reach its
    // next sleep, which a step would wait for.
    clock->advance(1);
    chunkTwoEntered.get_future().wait();

    auto stopped = std::async(std::launch::async, [&] { return recorder->stop(); });
    stopAsked.get_future().wait();
    // Whatever the stop does meanwhile, it may not overtake the chunk being handed over.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The release comes after the timeout check has shown that the stop is still blocked. Once
    // chunk 2 is through, the stop sends 3 as the final chunk.
    releaseChunkTwo.set_value();
    EXPECT_EQ(stopped.get(), 3);

    const auto events = log.events();
    // The events are indexed from the end. The last three must be chunk 2, chunk 3 and `stopped`,
    // so no level may slip in after chunk 2 once the stop has been requested.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(std::get<AudioChunkEvent>(events[events.size() - 3]).sequence, 2);
    EXPECT_EQ(std::get<AudioChunkEvent>(events[events.size() - 2]), (AudioChunkEvent{3, 98304, true, 48000, 1}));
    EXPECT_EQ(std::get<RecorderStateChange>(events.back()), stateChange(RecorderState::stopped));
}

TEST_F(MockRecorderTest, FailureSwitches) {
    auto behavior = environmentBehavior();
    behavior.failStart = true;
    make(behavior);
    // A refused start gives an error to the caller and no event to the handlers.
    EXPECT_EQ(recorder->start(input()).error(), RecorderError::startFailed("mock start failure"));
    EXPECT_TRUE(log.events().empty());

    behavior = environmentBehavior();
    behavior.failPause = true;
    // A countdown: the first two resumes fail and the third succeeds. It runs even though the
    // recorder is not paused here, since the pause before it failed.
    behavior.failResumeTimes = 2;
    make(behavior);
    startRecording();
    EXPECT_EQ(recorder->pause().error(), RecorderError::startFailed("mock pause failure"));
    EXPECT_FALSE(recorder->runtimeState().userPaused);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(recorder->resume().error(), RecorderError::resumeFailed("mock resume failure"));
    }
    EXPECT_TRUE(recorder->resume().has_value());
    // The count belongs to the recorder's life, not to one recording.
    ASSERT_TRUE(recorder->stop().has_value());
    startRecording();
    EXPECT_TRUE(recorder->resume().has_value());
}

TEST_F(MockRecorderTest, PermissionsDevicesAndSwitches) {
    auto behavior = environmentBehavior();
    behavior.micPermission = PermissionState::notDetermined;
    behavior.systemAudioPermission = PermissionState::denied;
    make(behavior);
    EXPECT_EQ(recorder->checkMicrophonePermission(), PermissionState::notDetermined);
    // A request turns an undecided permission into granted, and later checks remember that. A
    // denied one stays denied after a request.
    EXPECT_EQ(recorder->requestMicrophonePermission(), PermissionState::granted);
    EXPECT_EQ(recorder->checkMicrophonePermission(), PermissionState::granted);
    EXPECT_EQ(recorder->checkSystemAudioPermission(), PermissionState::denied);
    EXPECT_EQ(recorder->requestSystemAudioPermission(), PermissionState::denied);
    // Audio capture answers granted even while the system audio permission is denied.
    EXPECT_EQ(recorder->checkAudioCapturePermission(), PermissionState::granted);
    EXPECT_EQ(recorder->requestAudioCapturePermission(), PermissionState::granted);

    EXPECT_EQ(recorder->listMicrophones(),
              (std::vector<AudioDevice>{
                  {"mock-mic-builtin", "Ingebouwde microfoon", AudioDevice::Kind::microphone, true, "builtin"},
                  {"mock-mic-airpods", "Bluetooth-headset", AudioDevice::Kind::microphone, false, "bluetooth"}}));
    EXPECT_EQ(recorder->listOutputDevices(),
              (std::vector<AudioDevice>{
                  {"mock-out-speakers", "Ingebouwde luidsprekers", AudioDevice::Kind::output, true, "builtin"},
                  {"mock-out-airpods", "Bluetooth-headset", AudioDevice::Kind::output, false, "bluetooth"}}));
    EXPECT_EQ(recorder->listSystemAudioSources(),
              (std::vector<AudioDevice>{
                  {"system", "Alle systeemaudio", AudioDevice::Kind::systemAudioSource, true, std::nullopt},
                  {"app-teams", "Microsoft Teams", AudioDevice::Kind::systemAudioSource, false, std::nullopt},
                  {"app-zoom", "Zoom", AudioDevice::Kind::systemAudioSource, false, std::nullopt}}));
    EXPECT_EQ(recorder->diagnosticsSnapshot(),
              (std::map<std::string, std::string>{{"platform", "macos-mock"}, {"engine", "MockRecorder"}}));

    EXPECT_EQ(recorder->currentMicrophoneId(), "mock-mic-builtin");
    EXPECT_EQ(recorder->currentOutputId(), "mock-out-speakers");
    EXPECT_EQ(recorder->currentSystemAudioMode(), SystemAudioMode::system);
    startRecording(input("", SystemAudioMode::off));
    // The empty id in the start input did not replace the built-in microphone, while the system
    // audio mode was taken over.
    EXPECT_EQ(recorder->currentMicrophoneId(), "mock-mic-builtin");
    EXPECT_EQ(recorder->currentSystemAudioMode(), SystemAudioMode::off);
    ASSERT_TRUE(recorder->stop().has_value());
    startRecording(input("mock-mic-airpods"));
    EXPECT_EQ(recorder->currentMicrophoneId(), "mock-mic-airpods");

    log.clear();
    // Switching accepts ids that are not in the device lists, and the id itself serves as the
    // friendly name.
    ASSERT_TRUE(recorder->switchMicrophone("usb-mic").has_value());
    ASSERT_TRUE(recorder->switchOutputDevice("hdmi").has_value());
    // Without a source id the mode's own name, "app", is reported. With one, the id is reported
    // and not the display name from the list.
    ASSERT_TRUE(recorder->switchSystemAudioSource(SystemAudioMode::app, std::nullopt).has_value());
    ASSERT_TRUE(recorder->switchSystemAudioSource(SystemAudioMode::app, std::string("app-zoom")).has_value());
    auto microphone = stateChange(RecorderState::routeChanged);
    microphone.inputChanged = true;
    microphone.inputName = "usb-mic";
    microphone.friendlyName = "usb-mic";
    auto output = stateChange(RecorderState::routeChanged);
    output.inputChanged = false;
    output.friendlyName = "hdmi";
    auto source = output;
    source.friendlyName = "app";
    auto zoom = output;
    zoom.friendlyName = "app-zoom";
    EXPECT_EQ(log.all<RecorderStateChange>(), (std::vector<RecorderStateChange>{microphone, output, source, zoom}));
    EXPECT_EQ(recorder->currentMicrophoneId(), "usb-mic");
    EXPECT_EQ(recorder->currentOutputId(), "hdmi");
    EXPECT_EQ(recorder->currentSystemAudioMode(), SystemAudioMode::app);

    // Four switches leave the loop running and use up no numbers: the next pass brings chunk 1.
    passes(1);
    EXPECT_EQ(chunkSequences(), (std::vector<std::int64_t>{1}));
}

// No recording is started, so the simulated events reach the handlers without one. Silent audio
// arrives as an audio error event, the other four as state changes.
TEST_F(MockRecorderTest, SimulatedEvents) {
    make();
    recorder->simulateSilentAudio();
    recorder->simulateDeviceLoss();
    recorder->simulateInterruption();
    recorder->simulateNetworkOffline();
    recorder->simulateNetworkOnline();
    auto lost = stateChange(RecorderState::error);
    lost.reason = "device_disconnected";
    lost.errorCode = "DEVICE_DISCONNECTED";
    auto interrupted = stateChange(RecorderState::interrupted);
    interrupted.reason = "system";
    EXPECT_EQ(log.all<AudioErrorEvent>(),
              (std::vector<AudioErrorEvent>{
                  {"SILENT_AUDIO_DETECTED", "No audio detected for ~10 seconds. Check microphone."}}));
    EXPECT_EQ(log.all<RecorderStateChange>(),
              (std::vector<RecorderStateChange>{lost, interrupted, stateChange(RecorderState::networkOffline),
                                                stateChange(RecorderState::networkOnline)}));
}

// A null uploader is a normal setup: chunks are reported as usual and the three upload lists stay
// empty.
TEST_F(MockRecorderTest, WithoutAnUploaderChunksAreStillAnnounced) {
    make();
    startRecording();
    passes(2);
    EXPECT_EQ(chunkSequences(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(recorder->uploadedSequences().empty());
    EXPECT_TRUE(recorder->pendingSequences().empty());
    EXPECT_TRUE(recorder->failedChunks().empty());
}

TEST_F(MockRecorderTest, ARecorderLetGoWhileRecordingEndsItsLoop) {
    make();
    startRecording();
    passes(1);
    // A weak pointer adds no owner, so after the reset the recorder expires only if its own loop
    // holds no lasting reference to it.
    std::weak_ptr<MockRecorder> weak = recorder;
    recorder.reset();  // returns once the loop has ended
    EXPECT_TRUE(weak.expired());
    clock->advance(5);
    // Two sleeps began: one at the start and one after the single pass. Five more seconds add
    // none.
    EXPECT_EQ(clock->sleepsBegun(), 2);
}

// The fill byte wraps at 251, so chunk 251 holds 0, chunk 252 holds 1 and chunk 253 holds 2.
TEST(MockRecorderChunks, EveryByteHoldsTheSequenceModulo251AndGoesToTheUploader) {
    test::TemporaryFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto backend = std::make_shared<MockBackend>(clock, folder.path() / "mock_storage", clock);
    auto api = std::make_shared<MockRecordingAPI>(backend);
    auto chunkStore = std::make_shared<ChunkStore>(folder.path() / "data");
    auto worker = UploadWorker::create(chunkStore, std::make_shared<MockUploadHTTPClient>(backend),
                                       std::make_shared<MockSignedURLProvider>(), clock,
                                       std::make_shared<CoreLogger>(clock, 100));
    const auto registration = api->initRecording(InitRecordingRequest{});
    ASSERT_TRUE(registration.has_value());
    ASSERT_TRUE(worker->configure(registration->recordingId, registration->recordingSecret,
                                  "https://kavrey-mock.invalid", "anon", "token"));

    // Eight bytes per chunk keep the files small. The recorder starts without an uploader.
    auto recorder = MockRecorder::create({1.0, 8, false, false, 0, PermissionState::granted, PermissionState::granted},
                                         clock, nullptr);
    test::RecorderEventLog log;
    recorder->setEventHandlers(log.handlers());
    ASSERT_TRUE(recorder->start(input()));
    ASSERT_TRUE(clock->waitForSleep(1));
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(clock->step(1.0));
    // Attached in mid-recording, the worker receives what comes afterwards: 251 and 252 from the
    // two steps and 253 from the stop. The first 250 chunks are not sent later.
    recorder->attachUploader(worker);
    ASSERT_TRUE(clock->step(1.0));
    ASSERT_TRUE(clock->step(1.0));
    EXPECT_EQ(recorder->stop(), 253);

    // Asks the server's side, while uploadedSequences on the recorder reflects what the worker has
    // had confirmed.
    const auto held = [&] { return api->listRecordingChunks(registration->recordingId).uploadedSequences; };
    // The server stores a chunk before its answer reaches the worker, so wait for both sides.
    ASSERT_TRUE(test::eventually([&] { return held().size() == 3 && recorder->uploadedSequences().size() == 3; }));
    EXPECT_EQ(held(), (std::vector<std::int64_t>{251, 252, 253}));
    EXPECT_EQ(recorder->uploadedSequences(), (std::vector<std::int64_t>{251, 252, 253}));
    EXPECT_TRUE(recorder->pendingSequences().empty());
    EXPECT_TRUE(recorder->failedChunks().empty());
    const auto contents = [&](std::int64_t sequence) {
        std::ifstream in(*backend->storage().chunkFile(registration->recordingId, sequence), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(contents(251), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(contents(252), std::vector<std::uint8_t>(8, 1));
    EXPECT_EQ(contents(253), std::vector<std::uint8_t>(8, 2));
    // Ends the worker while the temporary folder with its chunk store still exists.
    worker->shutdown();
}
