/*
 * Checks when a burst of audio events turns into one callback, using a fake audio system and a
 * clock moved by hand. An emitted event starts a 0.4 s delay in the watcher, and advancing the
 * scheduler past it raises `calls`. Each test starts the watcher before emitting.
 */
#include "Kavrel/Native/AudioDeviceListWatcher.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ManualScheduler.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

class AudioDeviceListWatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    // Must stay below `audio` and `scheduler`: members are built in declaration order.
    AudioDeviceListWatcher watcher{audio, scheduler->makeQueue("main")};
    int calls = 0;
};

TEST_F(AudioDeviceListWatcherTest, AHeadsetBurstGivesOneCallAfterTheFirstEvent) {
    watcher.start([this] { ++calls; });
    audio->emit(AudioSystemEvent::devicesChanged);
    scheduler->advance(0.01);
    audio->emit(AudioSystemEvent::defaultOutputChanged);
    audio->emit(AudioSystemEvent::defaultInputChanged);
    audio->emit(AudioSystemEvent::playbackStreamsChanged);
    // 0.01 + 0.38 puts the clock at 0.39 s; the next step reaches 0.40. Had the later events
    // restarted the delay, the call would come at 0.41.
    scheduler->advance(0.38);
    EXPECT_EQ(calls, 0);
    scheduler->advance(0.01);
    EXPECT_EQ(calls, 1);
    // A change 0.5 s after the first gives a second call 0.4 s after it.
    scheduler->advance(0.1);
    audio->emit(AudioSystemEvent::devicesChanged);
    scheduler->advance(0.39);
    EXPECT_EQ(calls, 1);
    scheduler->advance(0.01);
    EXPECT_EQ(calls, 2);
}

TEST_F(AudioDeviceListWatcherTest, StartingTwiceKeepsOneSubscription) {
    watcher.start([this] { ++calls; });
    // Both callbacks raise the same counter, so this doesn't show which one is kept.
    watcher.start([this] { ++calls; });
    EXPECT_EQ(audio->listenerCount(), 1);
    audio->emit(AudioSystemEvent::devicesChanged);
    scheduler->advance(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(AudioDeviceListWatcherTest, AScheduledCallStillArrivesAfterStopAndNoLaterOnes) {
    watcher.start([this] { ++calls; });
    audio->emit(AudioSystemEvent::devicesChanged);
    // Drops the listener but leaves the pending call queued.
    watcher.stop();
    EXPECT_EQ(audio->listenerCount(), 0);
    scheduler->advance(0.4);
    EXPECT_EQ(calls, 1);
    audio->emit(AudioSystemEvent::devicesChanged);
    scheduler->advance(1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
