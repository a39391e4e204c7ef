#include "tests/Platform/Audio/RecorderTestFixture.hpp"

#include <functional>
#include <thread>

using namespace kavrel;

namespace {

std::vector<std::shared_ptr<FakeAudioSystem::Capture>> runningCaptures(const FakeAudioSystem& audio) {
    std::vector<std::shared_ptr<FakeAudioSystem::Capture>> result;
    for (const auto& capture : audio.captures()) {
        if (capture->isRunning()) {
            result.push_back(capture);
        }
    }
    return result;
}

}  // namespace

// A forced restart waits 0.5 s and then may wait up to 2.5 s for the first audio of what it
// opened. Whatever the user does meanwhile is newer: the restart lets its own capture go.
TEST_F(RecorderTest, ARestartOvertakenByThePauseResumeOrASwitchLetsItsCaptureGo) {
    struct Case {
        const char* name;
        SystemAudioMode mode;
        bool duringStart;  // else during the 0.5 s wait
        std::function<void(NativeCaptureRecorder&)> act;
        const char* microphone;
    };
    const auto pauseAndResume = [](NativeCaptureRecorder& recorder) {
        ASSERT_TRUE(recorder.pause());
        ASSERT_TRUE(recorder.resume());
    };
    const std::vector<Case> cases{
        {"pause and resume in the wait", SystemAudioMode::app, false, pauseAndResume, "mic"},
        {"pause and resume in the restart's start", SystemAudioMode::system, true, pauseAndResume, "mic"},
        {"microphone switch in the wait", SystemAudioMode::app, false,
         [](NativeCaptureRecorder& recorder) { ASSERT_TRUE(recorder.switchMicrophone("headset")); }, "headset"},
        {"source switch in the wait", SystemAudioMode::app, false,
         [](NativeCaptureRecorder& recorder) {
             ASSERT_TRUE(recorder.switchSystemAudioSource(SystemAudioMode::system, std::nullopt));
         },
         "mic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio->deliverOnOpen(true);
        ASSERT_TRUE(recorder->start(input(c.mode)));
        const int restartsBefore = countStates(RecorderState::restarting);
        const int restartedBefore = countStates(RecorderState::recording, "restarted");
        // No chunk for two ticks: the restart begins and waits 0.5 s.
        audio->deliverOnOpen(!c.duringStart);
        scheduler->advance(60);
        ASSERT_EQ(countStates(RecorderState::restarting), restartsBefore + 1);
        ASSERT_TRUE(clock->waitForSleepers(1));
        std::shared_ptr<FakeAudioSystem::Capture> restarts;
        if (c.duringStart) {
            // The restart opened its capture and waits for its first audio.
            const std::size_t opened = audio->captures().size();
            clock->advance(0.5);
            ASSERT_TRUE(eventually([&] { return audio->captures().size() == opened + 1; }));
            ASSERT_TRUE(clock->waitForSleepers(1));
            restarts = audio->lastCapture();
            audio->deliverOnOpen(true);
        }
        c.act(*recorder);
        auto newer = runningCaptures(*audio);
        std::erase(newer, restarts);
        ASSERT_FALSE(newer.empty());
        if (restarts) {
            restarts->deliverConstant(480, 0.2f, 0.0f);  // its first audio arrives after all
            clock->advance(0.1);
        } else {
            clock->advance(0.5);
        }
        ASSERT_TRUE(eventually([&] { return !recorder->runtimeState().stoppingOrRestarting; }));

        EXPECT_EQ(runningCaptures(*audio), newer);
        const auto microphone = std::find_if(newer.begin(), newer.end(), [](const auto& capture) {
            return capture->request().microphone.has_value();
        });
        ASSERT_NE(microphone, newer.end());
        EXPECT_EQ((*microphone)->microphoneName(), c.microphone);
        EXPECT_EQ(countStates(RecorderState::recording, "restarted"), restartedBefore);
        // The kept capture is the one recorded.
        const auto chunksBefore = chunkCount();
        play(9);
        ASSERT_TRUE(recorder->stop());
        EXPECT_EQ(audio->runningCaptureCount(), 0);
        EXPECT_GT(chunkCount(), chunksBefore);
    }
}
