// A restart of the capture (a switch, the health check's restart) keeps the recording as long as
// the clock time it covers: the time nothing could be heard becomes silence. A pause does not.
#include "tests/Platform/Audio/RecorderTestFixture.hpp"

#include <cmath>
#include <functional>
#include <thread>

using namespace kavrel;

namespace {

constexpr double blockSeconds = 0.02;  // one block as `play` delivers it
// Each capture's encoder adds its start-up frames and pads its last frame.
constexpr double encoderSlackSeconds = 2 * 2048 / 48000.0;

class RecorderTimeLineTest : public RecorderTest {
protected:
    /// Runs `act` on a thread of its own while the aggregate capture it opens waits for its first
    /// sound, letting `earlierSteps` waits of 0.1 s and then `lastStep` seconds of clock pass.
    void whileTheNewCaptureComesUp(const std::function<void()>& act, int earlierSteps, double lastStep) {
        audio->deliverOnOpen(false);
        std::thread actor(act);
        bool waited = true;
        for (int i = 0; waited && i < earlierSteps; ++i) {
            waited = clock->waitForSleepers(1);
            clock->advance(0.1);
        }
        waited = waited && clock->waitForSleepers(1);
        const auto opened = running(true, true);
        if (waited && opened) {
            // Its first sound, while the switch is parked: the wait ends at the next look, and
            // the block itself comes before the capture is kept, so it is not recorded.
            opened->deliverConstant(960, 0.0f, 0.0f);
            clock->advance(lastStep);
        } else {
            clock->advance(NativeCaptureRecorder::firstSoundTimeout);  // let the actor give up
        }
        actor.join();
        EXPECT_TRUE(waited && opened) << "the switch never waited for a new aggregate capture";
        audio->deliverOnOpen(true);
    }

    void recordAroundASwitch(const std::function<std::expected<void, RecorderError>()>& act);
    void recordAroundAPause(const std::function<void()>& duringPause);
    void recordAroundAFailedSwitch(double secondsWithoutMicrophone, double expectedGap);

    /// Seconds of sound in the recording, once stopped; the chunks still number on without a gap.
    double recordedSeconds() {
        const auto chunks = enqueuedChunks();
        std::vector<std::uint8_t> all;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].sequence, static_cast<std::int64_t>(i + 1));
            all.insert(all.end(), chunks[i].data.begin(), chunks[i].data.end());
        }
        const auto decoded = audiotest::decodeADTS(all);
        EXPECT_EQ(decoded.problem, "");
        return static_cast<double>(decoded.samples.size()) / 48000.0;
    }

    /// The recording holds `seconds` of time line: within one block, plus what the encoders add.
    void expectRecorded(double seconds) {
        const double recorded = recordedSeconds();
        EXPECT_GE(recorded, seconds - blockSeconds);
        EXPECT_LE(recorded, seconds + encoderSlackSeconds);
    }
};

}  // namespace

// 3 s of sound, a switch on the aggregate path that takes the capture down for 0.7 s of clock, 3 s
// more.
void RecorderTimeLineTest::recordAroundASwitch(const std::function<std::expected<void, RecorderError>()>& act) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(3);
    std::optional<std::expected<void, RecorderError>> switched;
    whileTheNewCaptureComesUp([&] { switched = act(); }, 6, 0.1);
    ASSERT_TRUE(switched && *switched);
    EXPECT_NE(running(true, true), nullptr);
    play(3);
    ASSERT_TRUE(recorder->stop());
    expectRecorded(3 + 0.7 + 3);
}

// 3 s of sound, a picked microphone whose first sound comes 0.7 s later, 3.1 s more. The capture
// records on with the microphone it had until the new one delivers (the computer's sound never
// stops), and what both recorded of the same moment is heard once: the recording is as long as
// the time it covers, with no silence put in.
TEST_F(RecorderTimeLineTest, APickedMicrophoneTakesOverWithoutAGap) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(3);
    const auto before = running(true, true);
    ASSERT_NE(before, nullptr);
    audio->deliverOnOpen(false);
    std::optional<std::expected<void, RecorderError>> switched;
    std::thread actor([&] { switched = recorder->switchMicrophone("headset"); });
    for (int step = 0; step < 7; ++step) {
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(0.1);
        before->deliverConstant(4800, 0.3f, 0.1f);
    }
    ASSERT_TRUE(clock->waitForSleepers(1));
    const auto opened = running(true, true);
    ASSERT_NE(opened, before);
    opened->deliverConstant(960, 0.3f, 0.1f);  // recorded by the capture before it as well
    for (int block = 0; block < 4; ++block) {
        clock->advance(0.02);
        opened->deliverConstant(960, 0.3f, 0.1f);
    }
    clock->advance(0.02);  // the switch's wait looks again and finds the sound
    actor.join();
    audio->deliverOnOpen(true);
    ASSERT_TRUE(switched && *switched);
    EXPECT_FALSE(before->isRunning());
    play(3);
    ASSERT_TRUE(recorder->stop());
    EXPECT_TRUE(logged("[tap] rebuild gap: none, 0.020 s the capture before recorded left out"));
    expectRecorded(3 + 0.8 + 3);
}

TEST_F(RecorderTimeLineTest, ASourceSwitchHandsItsTimeOnAsSilence) {
    recordAroundASwitch([&] { return recorder->switchSystemAudioSource(SystemAudioMode::system, std::nullopt); });
}

// A device may hand over at once a backlog of sound it held from before the switch. The capture
// the switch replaced recorded that stretch already: it is left out, and the time line runs on
// from where that capture's sound ended, not from when the new one was kept.
TEST_F(RecorderTimeLineTest, ASwitchedCapturesBacklogIsNotRecordedTwice) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(3);
    audio->deliverOnOpen(false);
    std::optional<std::expected<void, RecorderError>> switched;
    std::thread actor([&] { switched = recorder->switchMicrophone("headset"); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    const auto opened = running(true, true);
    ASSERT_NE(opened, nullptr);
    opened->arrive();  // alive, its first hand-over still to come
    clock->advance(0.1);
    actor.join();
    audio->deliverOnOpen(true);
    ASSERT_TRUE(switched && *switched);
    // From here on each block was recorded half a second before it came: the first ones reach
    // back 0.4 s into what the first capture recorded.
    opened->setAge(0.5);
    play(3.6);
    ASSERT_TRUE(recorder->stop());
    // Once: everything up to half a second before the stop.
    expectRecorded(3 + 0.1 + 3.6 - 0.5);
}

// On the fallback path: 2 s of sound, a switch that fails, a later one that succeeds, 2 s more.
void RecorderTimeLineTest::recordAroundAFailedSwitch(double secondsWithoutMicrophone, double expectedGap) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    play(2);
    audio->failOpens(AudioSystemError{2, "no such device"}, 1);
    EXPECT_FALSE(recorder->switchMicrophone("headset"));
    EXPECT_EQ(running(true, false), nullptr);
    clock->advance(secondsWithoutMicrophone);
    ASSERT_TRUE(recorder->switchMicrophone("headset"));
    if (secondsWithoutMicrophone > expectedGap) {
        // The leap is set right again, so the health check does not find the chunks of hours missing.
        clock->advance(-secondsWithoutMicrophone);
    }
    play(2);
    ASSERT_TRUE(recorder->stop());
    expectRecorded(2 + expectedGap + 2);
}

TEST_F(RecorderTimeLineTest, TheTimeWithoutAMicrophoneBetweenSwitchesIsSilence) {
    recordAroundAFailedSwitch(4, 4);
}

TEST_F(RecorderTimeLineTest, AClockLeapFillsNoMoreThanTheCap) {
    recordAroundAFailedSwitch(3 * 3600.0, NativeCaptureRecorder::maxRestartGap);
    // The filler is no silent microphone: a minute of it does not warn.
    EXPECT_EQ(countErrors("SILENT_AUDIO_DETECTED"), 0);
}

TEST_F(RecorderTimeLineTest, TheHealthChecksRestartHandsItsWaitOnAsSilence) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    play(2);
    scheduler->advance(88);  // the second look without sound since the one before: the capture is let go
    ASSERT_EQ(countStates(RecorderState::restarting, "engine_stalled"), 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    scheduler->advance(NativeCaptureRecorder::restartWait);
    ASSERT_TRUE(eventually([&] { return countStates(RecorderState::recording, "restarted") == 1; }));
    play(2);
    ASSERT_TRUE(recorder->stop());
    // The stall itself left no trace to measure; the restart's own time is kept.
    expectRecorded(2 + NativeCaptureRecorder::restartWait + 2);
}

// 2 s of sound, a pause of 35 s of clock with `duringPause` in it, 2 s more.
void RecorderTimeLineTest::recordAroundAPause(const std::function<void()>& duringPause) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(2);
    ASSERT_TRUE(recorder->pause());
    duringPause();
    ASSERT_TRUE(recorder->resume());
    play(2);
    ASSERT_TRUE(recorder->stop());
    expectRecorded(2 + 2);
}

TEST_F(RecorderTimeLineTest, APauseIsNoPartOfTheTimeLine) {
    recordAroundAPause([&] { clock->advance(35); });
}

TEST_F(RecorderTimeLineTest, ASwitchWhilePausedAddsNothingForThePause) {
    recordAroundAPause([&] {
        clock->advance(30);
        ASSERT_TRUE(recorder->switchMicrophone("headset"));
        clock->advance(5);
    });
}

TEST_F(RecorderTimeLineTest, APauseDuringTheHealthChecksRestartOwesNoSilence) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::off)));
    play(2);
    scheduler->advance(88);
    ASSERT_EQ(countStates(RecorderState::restarting, "engine_stalled"), 1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    ASSERT_TRUE(recorder->pause());  // the capture was already let go: the gap began
    clock->advance(NativeCaptureRecorder::restartWait);
    ASSERT_TRUE(eventually([&] { return !recorder->runtimeState().stoppingOrRestarting; }));
    clock->advance(20);
    ASSERT_TRUE(recorder->resume());
    play(2);
    ASSERT_TRUE(recorder->stop());
    expectRecorded(2 + 2);
}

TEST_F(RecorderTimeLineTest, AStopRightAfterASwitchAddsNoSilence) {
    ASSERT_TRUE(recorder->start(input(SystemAudioMode::system)));
    play(2);
    std::optional<std::expected<void, RecorderError>> switched;
    whileTheNewCaptureComesUp([&] { switched = recorder->switchSystemAudioSource(SystemAudioMode::system, std::nullopt); }, 9, 0.1);
    ASSERT_TRUE(switched && *switched);
    ASSERT_TRUE(recorder->stop());  // no sound came after the switch
    expectRecorded(2);
}
