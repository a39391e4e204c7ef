#include "Platform/Capture/AudioLevel.hpp"
#include "tests/Platform/Audio/RecorderTestFixture.hpp"

#include <atomic>
#include <functional>
#include <thread>

using namespace kavrel;

namespace {

std::vector<std::uint8_t> joined(const std::vector<RecorderTest::Chunk>& chunks) {
    std::vector<std::uint8_t> all;
    for (const auto& chunk : chunks) {
        all.insert(all.end(), chunk.data.begin(), chunk.data.end());
    }
    return all;
}

class InstantRecorderTest : public RecorderTest {
protected:
    InstantRecorderTest() : RecorderTest(ManualClock::SleepMode::advancesTime) {}
};

class SteppedRecorderTest : public RecorderTest {
protected:
    /// Runs `act` on a thread of its own, moving the clock by each 0.1 s wait it begins; the
    /// aggregate capture it opens delivers its first sound `soundAfter` seconds after it opened
    /// (never when absent). Answers the clock time `act` took.
    double stepThrough(const std::function<void()>& act, std::optional<double> soundAfter) {
        const Date began = clock->now();
        std::atomic<bool> done = false;
        std::thread actor([&] {
            act();
            done = true;
        });
        while (eventually([&] { return done || clock->sleeperCount() > 0; }) && !done) {
            if (const auto opened = running(true, true); opened && soundAfter &&
                                                         secondsBetween(began, clock->now()) >= *soundAfter - 1e-6) {
                opened->arrive();  // held by its time line: nothing is handed over yet
            }
            clock->advance(0.1);
        }
        actor.join();
        return secondsBetween(began, clock->now());
    }
};

}  // namespace

TEST_F(RecorderTest, RecordsOnTheAggregatePathIntoNumberedChunksThatFormOneStream) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    EXPECT_NE(running(true, true), nullptr);
    EXPECT_EQ(recorder->diagnosticsSnapshot()["engine"], "AggregateTap");
    EXPECT_TRUE(logged("MacNativeRecorder started (mic=, system=system, engine=aggregate-tap)"));
    EXPECT_TRUE(logged("[tap] aggregate capture actief (mic=default)"));
    play(20.3);
    const auto result = recorder->stop();
    ASSERT_TRUE(result);

    const auto chunks = enqueuedChunks();
    ASSERT_GE(chunks.size(), 3u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].sequence, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(chunks[i].isFinal, i + 1 == chunks.size());
        EXPECT_EQ(chunks[i].data[0], 0xFF);  // every chunk starts with a frame header
    }
    EXPECT_EQ(*result, chunks.back().sequence);
    // The upload worker has each chunk before the chunk handler hears of it.
    {
        std::lock_guard guard(backend.lock_);
        for (std::size_t i = 0; i < backend.order.size(); i += 2) {
            EXPECT_EQ(backend.order[i], "stored " + std::to_string(i / 2 + 1));
            EXPECT_EQ(backend.order[i + 1], "event " + std::to_string(i / 2 + 1));
        }
    }
    ASSERT_EQ(chunkEvents.size(), chunks.size());
    for (const auto& event : chunkEvents) {
        EXPECT_EQ(event.sampleRate, 48000.0);
        EXPECT_EQ(event.channels, 1);
    }
    EXPECT_TRUE(chunkEvents.back().isFinal);

    const auto decoded = audiotest::decodeADTS(joined(chunks));
    EXPECT_EQ(decoded.problem, "");
    // Every sample played is in the stream: the encoder's tail was kept at the stop.
    EXPECT_GE(decoded.samples.size(), static_cast<std::size_t>(20.3 * 48000));
    const std::span<const float> middle(decoded.samples.data() + 48000 * 5, 48000);
    EXPECT_NEAR(audiotest::toneAmplitude(middle, 1000, 48000), 0.3, 0.03);
    EXPECT_EQ(countStates(RecorderState::stopping), 1);
    EXPECT_EQ(countStates(RecorderState::stopped), 1);
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    EXPECT_TRUE(logged("MacNativeRecorder stopped lastSequence=" + std::to_string(*result)));
}

TEST_F(RecorderTest, StopWithoutARecordingFails) {
    EXPECT_EQ(recorder->stop().error(), RecorderError::notRecording());
    EXPECT_EQ(countStates(RecorderState::stopping), 0);
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    ASSERT_TRUE(recorder->stop());
    EXPECT_EQ(recorder->stop().error(), RecorderError::notRecording());
}

TEST_F(RecorderTest, NothingPlayedMeansNoFinalChunk) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    const auto result = recorder->stop();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 0);
    EXPECT_TRUE(enqueuedChunks().empty());
}

TEST_F(RecorderTest, ChoosesTheCapturePath) {
    struct Case {
        SystemAudioMode mode;
        bool disabled;
        bool aggregate;
        bool systemCapture;
    };
    for (const Case& c : {Case{SystemAudioMode::system, true, false, true}, Case{SystemAudioMode::app, false, false, true},
                          Case{SystemAudioMode::off, false, false, false}}) {
        tapDisabled = c.disabled;
        ASSERT_TRUE(recorder->start(input(c.mode)));
        EXPECT_EQ(running(true, true) != nullptr, c.aggregate);
        EXPECT_NE(running(true, false), nullptr);
        EXPECT_EQ(running(false, true) != nullptr, c.systemCapture);
        EXPECT_EQ(recorder->diagnosticsSnapshot()["engine"], "AVAudioEngine+SCStream");
        ASSERT_TRUE(recorder->stop());
    }
    EXPECT_EQ(countErrors("SYSTEM_AUDIO_TAP_UNAVAILABLE"), 0);
}

TEST_F(RecorderTest, FallsBackWhenTheTapCannotStart) {
    audio->failOpens(AudioSystemError{13, "system audio tap: no access"}, 1, true);
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    EXPECT_EQ(countErrors("SYSTEM_AUDIO_TAP_UNAVAILABLE"), 1);
    EXPECT_NE(running(true, false), nullptr);
    EXPECT_NE(running(false, true), nullptr);
    EXPECT_TRUE(logged("[tap] start failed: osStatus(13, \"AudioHardwareCreateProcessTap (audio-capture permission?)\") — audio-capture permissie?"));
    EXPECT_TRUE(logged("aggregate capture unavailable — falling back to AVAudioEngine+SCK (geen telefonie-audio)"));
    // The fallback path records: microphone at its own rate, the system sound mixed in.
    play(9);
    EXPECT_GE(enqueuedChunks().size(), 1u);
}

// A new aggregate capture proves itself alive by its streams' first sound, which on a busy
// machine or a device that was idle may come seconds after it opened; its first hand-over comes
// later still. The start and every restart of the capture wait for that sound and fall back only
// when none came within the bound.
TEST_F(SteppedRecorderTest, StartAndRestartWaitForTheFirstSoundAndFallBackOnlyWithoutIt) {
    struct Row {
        const char* capture;
        std::optional<double> soundAfter;  // seconds after it opened; none: never
    };
    const Row rows[] = {
        {"sound at once", 0.0},
        {"its streams start a second late", 1.0},
        {"its streams start three seconds late", 3.0},
        {"its streams never deliver", std::nullopt},
    };
    for (const bool restart : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(restart ? "a switch's restart: " : "the start: ") + row.capture);
            audio->deliverOnOpen(true);
            if (restart) {
                ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
                ASSERT_NE(running(true, true), nullptr);
            }
            const int fallbacks = countErrors("SYSTEM_AUDIO_TAP_UNAVAILABLE");
            audio->deliverOnOpen(row.soundAfter == 0.0);
            std::optional<std::expected<void, RecorderError>> result;
            const double took = stepThrough(
                [&] {
                    result = restart ? recorder->switchMicrophone("headset") : recorder->start(input(SystemAudioMode::system));
                },
                row.soundAfter);
            ASSERT_TRUE(result && *result);
            if (row.soundAfter) {
                // Kept, as soon as its sound came (the wait looks every 0.1 s).
                EXPECT_NE(running(true, true), nullptr);
                EXPECT_EQ(countErrors("SYSTEM_AUDIO_TAP_UNAVAILABLE"), fallbacks);
                EXPECT_LE(took, *row.soundAfter + 0.1 + 1e-6);
            } else {
                EXPECT_EQ(running(true, true), nullptr);
                EXPECT_NE(running(true, false), nullptr);
                EXPECT_EQ(countErrors("SYSTEM_AUDIO_TAP_UNAVAILABLE"), fallbacks + 1);
                EXPECT_TRUE(logged("[tap] no sound within 5s — tearing down"));
                EXPECT_NEAR(took, NativeCaptureRecorder::firstSoundTimeout, 0.1 + 1e-6);
            }
            ASSERT_TRUE(recorder->stop());
            EXPECT_EQ(audio->runningCaptureCount(), 0);
        }
    }
}

TEST_F(RecorderTest, PauseReleasesEverythingAndNumbersRunOnAfterResume) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(10);
    const auto beforePause = enqueuedSequences();
    ASSERT_EQ(beforePause.size(), 1u);
    ASSERT_TRUE(recorder->pause());
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    EXPECT_EQ(enqueuedSequences(), (std::vector<std::int64_t>{1, 2}));  // the pause closes the chunk
    EXPECT_EQ(countStates(RecorderState::paused, "user"), 1);
    EXPECT_EQ(recorder->pause().error(), RecorderError::notRecording());
    EXPECT_EQ(countStates(RecorderState::paused), 1);
    auto state = recorder->runtimeState();
    EXPECT_TRUE(state.recordingActive && state.userPaused);
    EXPECT_EQ(recorder->diagnosticsSnapshot()["engine"], "AVAudioEngine+SCStream");

    // A new microphone chosen during the pause is the one resumed.
    ASSERT_TRUE(recorder->switchMicrophone("headset"));
    EXPECT_EQ(countStates(RecorderState::routeChanged), 0);
    ASSERT_TRUE(recorder->resume());
    EXPECT_EQ(running(true, true)->microphoneName(), "headset");
    EXPECT_EQ(countStates(RecorderState::recording), 2);
    play(10);
    const auto result = recorder->stop();
    ASSERT_TRUE(result);
    const auto sequences = enqueuedSequences();
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        EXPECT_EQ(sequences[i], static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(*result, sequences.back());
    EXPECT_EQ(audiotest::decodeADTS(joined(enqueuedChunks())).problem, "");
}

TEST_F(RecorderTest, SystemSoundFromBeforeTheStartOrFromThePauseIsNeverMixedIn) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::app)));
    // System sound piles up (loud) while the microphone is silent and then dropped by the pause.
    auto system = running(false, true);
    ASSERT_TRUE(recorder->pause());
    ASSERT_TRUE(recorder->resume());
    system = running(false, true);
    for (int i = 0; i < 100; ++i) {
        system->deliver({}, std::vector<float>(960, 0.9f));  // arrives before any microphone sound
    }
    // On resume the ring was cleared; now only what arrives after it is mixed, so a silent
    // microphone with silent system sound encodes silence.
    ASSERT_TRUE(recorder->pause());
    ASSERT_TRUE(recorder->resume());
    play(3, 0.0f, 0.0f);
    ASSERT_TRUE(recorder->stop());
    const auto decoded = audiotest::decodeADTS(joined(enqueuedChunks()));
    ASSERT_EQ(decoded.problem, "");
    float peak = 0;
    for (const float sample : decoded.samples) {
        peak = std::max(peak, std::abs(sample));
    }
    EXPECT_LT(peak, 0.01f);
}

TEST_F(InstantRecorderTest, ResumeTriesThreeTimesThenStaysPaused) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    ASSERT_TRUE(recorder->pause());
    audio->setDefaults(AudioServerDefaults{"speakers", "missing"});
    const Date before = clock->now();
    const auto resumed = recorder->resume();
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), RecorderError::resumeFailed("noMicrophone"));
    EXPECT_GE(secondsBetween(before, clock->now()), 1.3 - 1e-9);
    EXPECT_EQ(countStates(RecorderState::resumeFailed), 1);
    EXPECT_TRUE(recorder->runtimeState().userPaused);
    EXPECT_EQ(audio->runningCaptureCount(), 0);

    audio->setDefaults(AudioServerDefaults{"speakers", "mic"});
    ASSERT_TRUE(recorder->resume());
    EXPECT_FALSE(recorder->runtimeState().userPaused);
    EXPECT_EQ(recorder->resume().error(), RecorderError::notRecording());  // not paused
}

TEST_F(RecorderTest, WarnsOnceForEveryFiveHundredSilentBuffers) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    play(9.98, 0.0f, 0.0f);
    EXPECT_EQ(countErrors("SILENT_AUDIO_DETECTED"), 0);
    play(0.02, 0.0f, 0.0f);
    EXPECT_EQ(countErrors("SILENT_AUDIO_DETECTED"), 1);
    EXPECT_EQ(errors.back().message, "Geen geluid gedetecteerd (~10 sec). Controleer je microfoon.");
}

TEST_F(RecorderTest, StalledCaptureIsRestartedThreeTimesThenReportedAsPermanent) {
    audio->deliverOnOpen(false);  // its captures deliver nothing at all
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    const Date started = clock->now();
    const auto advanceTo = [&](double seconds) { scheduler->advance(seconds - secondsBetween(started, clock->now())); };
    // Ticks every 30 s keep their rhythm: restarts at the second, fourth and sixth tick.
    for (int restart = 1; restart <= 3; ++restart) {
        advanceTo(60.0 * restart - 0.1);
        EXPECT_EQ(countStates(RecorderState::restarting, "engine_stalled"), restart - 1);
        scheduler->advance(0.1);  // the second tick without sound
        EXPECT_EQ(countStates(RecorderState::restarting, "engine_stalled"), restart);
        EXPECT_TRUE(recorder->runtimeState().stoppingOrRestarting);
        EXPECT_EQ(audio->runningCaptureCount(), 0);
        ASSERT_TRUE(clock->waitForSleepers(1));
        scheduler->advance(0.5);
        for (int i = 0; i < 1000 && countStates(RecorderState::recording, "restarted") < restart; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(countStates(RecorderState::recording, "restarted"), restart);
        EXPECT_NE(running(true, false), nullptr);
    }
    EXPECT_TRUE(logged("engine stalled — force restart #3"));
    advanceTo(240);
    EXPECT_EQ(countErrors("ENGINE_STALLED_PERMANENT"), 1);
    EXPECT_EQ(countStates(RecorderState::error, "engine_stalled_permanent"), 1);
    EXPECT_TRUE(logged("engine stalled permanently after 3 restarts"));
    scheduler->advance(600);
    EXPECT_EQ(countErrors("ENGINE_STALLED_PERMANENT"), 1);
    ASSERT_TRUE(recorder->stop());
}

// The reason a restart failed reaches the recording screen as its cause, which the screen words
// in the user's language; the error's name is for the log.
TEST_F(RecorderTest, AFailedRestartSaysWhy) {
    audio->deliverOnOpen(false);  // the capture delivers nothing: the health check restarts it
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    audio->setSources({});  // meanwhile the only microphone went
    scheduler->advance(60);  // the second look without sound
    ASSERT_EQ(countStates(RecorderState::restarting, "engine_stalled"), 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    scheduler->advance(NativeCaptureRecorder::restartWait);
    ASSERT_TRUE(eventually([&] { return countErrors("ENGINE_RESTART_FAILED") == 1; }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(errors.back().cause, std::string(noMicrophoneCause));
        EXPECT_EQ(errors.back().message, "noMicrophone");
    }
    EXPECT_TRUE(logged("restart failed: noMicrophone"));
    ASSERT_TRUE(recorder->stop());
}

TEST_F(RecorderTest, ChunksKeepTheHealthCheckQuiet) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(100);
    EXPECT_EQ(countStates(RecorderState::restarting), 0);
    ASSERT_TRUE(recorder->stop());
}

TEST_F(RecorderTest, PauseDuringTheRestartWaitLeavesNothingOpen) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::app)));
    scheduler->advance(60);
    ASSERT_EQ(countStates(RecorderState::restarting), 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    ASSERT_TRUE(recorder->pause());
    clock->advance(0.5);
    for (int i = 0; i < 200 && recorder->runtimeState().stoppingOrRestarting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(recorder->runtimeState().stoppingOrRestarting);
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    EXPECT_EQ(countStates(RecorderState::recording, "restarted"), 0);
    ASSERT_TRUE(recorder->stop());
}

TEST_F(RecorderTest, SwitchesMicrophoneOutputAndSource) {
    // Output: works without a recording; failure is logged and still reported.
    ASSERT_TRUE(recorder->switchOutputDevice("hdmi"));
    EXPECT_EQ(audio->setDefaultSinkCalls(), std::vector<std::string>{"hdmi"});
    audio->failSetDefaultSink(true);
    ASSERT_TRUE(recorder->switchOutputDevice("speakers"));
    EXPECT_TRUE(logged("kon systeemuitvoer niet omzetten naar Speakers"));
    EXPECT_EQ(countStates(RecorderState::routeChanged), 2);

    ASSERT_TRUE(recorder->start(input(SystemAudioMode::app, "", std::string("app:us.zoom.xos"))));
    const auto system = running(false, true);
    ASSERT_TRUE(recorder->switchMicrophone("headset"));
    EXPECT_EQ(running(true, false)->microphoneName(), "headset");
    EXPECT_EQ(running(false, true), system);  // the system sound kept running
    EXPECT_EQ(states.back().inputName, "Headset");
    EXPECT_EQ(states.back().inputChanged, true);

    ASSERT_TRUE(recorder->switchMicrophone("no-such-mic"));
    EXPECT_EQ(states.back().inputName, "no-such-mic");

    ASSERT_TRUE(recorder->switchSystemAudioSource(SystemAudioMode::off, std::nullopt));
    EXPECT_EQ(running(false, true), nullptr);
    EXPECT_NE(running(true, false), nullptr);
    EXPECT_EQ(states.back().friendlyName, "off");

    ASSERT_TRUE(recorder->switchSystemAudioSource(SystemAudioMode::system, std::nullopt));
    EXPECT_NE(running(true, true), nullptr);  // now on the aggregate path
    EXPECT_EQ(recorder->diagnosticsSnapshot()["engine"], "AggregateTap");
    ASSERT_TRUE(recorder->stop());
    EXPECT_EQ(audio->runningCaptureCount(), 0);
}

TEST_F(RecorderTest, ListsDevicesAndRunningMeetingApplications) {
    const auto microphones = recorder->listMicrophones();
    ASSERT_EQ(microphones.size(), 2u);
    EXPECT_EQ(microphones[0], (AudioDevice{"mic", "USB Microphone", AudioDevice::Kind::microphone, true, "usb"}));
    EXPECT_EQ(microphones[1].transport, "bluetooth");
    const auto outputs = recorder->listOutputDevices();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].transport, "builtin");
    EXPECT_EQ(outputs[1].transport, "other");

    EXPECT_EQ(recorder->listSystemAudioSources().size(), 1u);
    runningApps = {{"zoom"}, {"zoom", "zoom.real"}, {"bash"}, {"slack"}};
    const auto sources = recorder->listSystemAudioSources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0], (AudioDevice{"system", "Alle systeemaudio", AudioDevice::Kind::systemAudioSource, true, std::nullopt}));
    EXPECT_EQ(sources[1].id, "app:us.zoom.xos");
    EXPECT_EQ(sources[2].name, "Slack");
}

TEST_F(RecorderTest, RuntimeStateAndPermissions) {
    EXPECT_EQ(recorder->runtimeState(), RecorderRuntimeState::idle);
    EXPECT_EQ(recorder->diagnosticsSnapshot(), (std::map<std::string, std::string>{
                                                   {"platform", "macos"}, {"engine", "AVAudioEngine+SCStream"},
                                                   {"lastSequence", "0"}, {"bytesEncoded", "0"}}));
    EXPECT_EQ(recorder->checkAudioCapturePermission(), PermissionState::granted);
    EXPECT_TRUE(logged("[tap] audio-capture toestemming: ja"));

    tapDisabled = true;
    const int attempts = audio->openAttempts();
    EXPECT_EQ(recorder->checkAudioCapturePermission(), PermissionState::granted);
    EXPECT_EQ(recorder->requestAudioCapturePermission(), PermissionState::granted);
    EXPECT_EQ(audio->openAttempts(), attempts);  // no probe at all

    tapDisabled = false;
    audio->setDefaults(AudioServerDefaults{"", "mic"});  // no output to tap
    EXPECT_EQ(recorder->requestAudioCapturePermission(), PermissionState::denied);
    EXPECT_TRUE(logged("[tap] audio-capture permissie niet verleend — belgesprekken worden niet opgenomen"));
}

TEST_F(RecorderTest, HandlersMayCallBackIntoTheRecorder) {
    RecorderEventHandlers handlers;
    handlers.onStateChange = [this](const RecorderStateChange&) {
        (void)recorder->runtimeState();
        recorder->setEventHandlers({});
    };
    recorder->setEventHandlers(handlers);
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    ASSERT_TRUE(recorder->stop());
}

// When the only input goes, the capture hands the microphone's blocks over without samples: on
// both paths the computer's sound goes on into the recording, the user is told once that the
// microphone is missing, and an input that records again is taken as it comes.
class MissingMicrophoneTest : public RecorderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MissingMicrophoneTest, TheComputersSoundIsStillRecordedAndTheUserIsTold) {
    const bool aggregate = GetParam();
    ASSERT_TRUE(recorder->start(input(aggregate ? SystemAudioMode::system : SystemAudioMode::app)));
    play(1.0);
    const auto microphone = aggregate ? running(true, true) : running(true, false);
    const auto system = aggregate ? nullptr : running(false, true);
    ASSERT_TRUE(microphone);
    for (int block = 0; block < 150; ++block) {  // three seconds of a 440 Hz far side alone
        const auto far = audiotest::sine(440, 0.3, 48000, 960, static_cast<std::size_t>(block) * 960);
        microphone->deliverWithoutMicrophone(960, aggregate ? far : std::vector<float>{});
        if (system) system->deliver({}, far);
        scheduler->advance(0.02);
    }
    EXPECT_EQ(countErrors("NO_MICROPHONE_INPUT"), 1);
    EXPECT_EQ(countStates(RecorderState::recording, std::string(microphoneBackReason)), 0);
    play(1.0);  // an input records again
    EXPECT_TRUE(logged("microphone back: an input records again"));
    EXPECT_EQ(countErrors("NO_MICROPHONE_INPUT"), 1);
    // Said once, so the warning it raised can end.
    EXPECT_EQ(countStates(RecorderState::recording, std::string(microphoneBackReason)), 1);
    ASSERT_TRUE(recorder->stop());

    const auto decoded = audiotest::decodeADTS(joined(enqueuedChunks()));
    ASSERT_GT(decoded.samples.size(), 4u * 48000);
    // The middle of the stretch without a microphone holds the far side, and nothing else.
    const auto middle = std::span<const float>(decoded.samples).subspan(2 * 48000, 48000);
    EXPECT_GT(audiotest::typicalToneAmplitude(middle, 440, 48000), 0.2);
    EXPECT_LT(audiotest::toneAmplitude(middle, 1000, 48000), 0.02);
}

// The warning tells the user to choose another microphone: doing so ends it, once the new one
// records, though the capture that noticed the loss is gone.
TEST_P(MissingMicrophoneTest, ChoosingAnotherMicrophoneEndsTheWarning) {
    const bool aggregate = GetParam();
    ASSERT_TRUE(recorder->start(input(aggregate ? SystemAudioMode::system : SystemAudioMode::off)));
    play(1.0);
    const auto microphone = aggregate ? running(true, true) : running(true, false);
    ASSERT_TRUE(microphone);
    for (int block = 0; block < 75; ++block) {
        microphone->deliverWithoutMicrophone(960);
        scheduler->advance(0.02);
    }
    ASSERT_EQ(countErrors("NO_MICROPHONE_INPUT"), 1);
    ASSERT_TRUE(recorder->switchMicrophone("headset"));
    play(1.0);
    EXPECT_EQ(countStates(RecorderState::recording, std::string(microphoneBackReason)), 1);
    EXPECT_EQ(countErrors("NO_MICROPHONE_INPUT"), 1);
    ASSERT_TRUE(recorder->stop());
}

INSTANTIATE_TEST_SUITE_P(Paths, MissingMicrophoneTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Aggregate" : "Fallback"; });

// A muted or silent microphone in a quiet meeting encodes into chunks so small that none may close
// for minutes: that is a recording of silence, not a stalled capture, on either path, for longer
// than two looks of the health check.
class SilentMicrophoneTest : public RecorderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SilentMicrophoneTest, IsRecordedAsSilenceAndNeverRestarted) {
    tapDisabled = !GetParam();
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    const double seconds = 3 * NativeCaptureRecorder::healthInterval + 5;
    play(seconds, 0.0f, 0.0f);
    EXPECT_EQ(countStates(RecorderState::restarting), 0);
    EXPECT_FALSE(logged("engine stalled — force restart #1"));
    ASSERT_TRUE(recorder->stop());
    const auto decoded = audiotest::decodeADTS(joined(enqueuedChunks()));
    ASSERT_EQ(decoded.problem, "");
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()) / 48000, seconds, 0.1);
    EXPECT_LT(AudioLevel::rms(decoded.samples), 0.001);
}

INSTANTIATE_TEST_SUITE_P(Paths, SilentMicrophoneTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Aggregate" : "Fallback"; });
