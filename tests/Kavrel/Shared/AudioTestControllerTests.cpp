#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "tests/support/AudioAnalysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

using namespace kavrel;
using kavrel::audiotest::sine;
using kavrel::audiotest::toneAmplitude;

namespace {

/// A queue whose work waits until the test runs it, so a test can put a stop, a second start
/// or the controller's end between any two steps. Timers go to the hand-driven scheduler.
class HeldQueue final : public SerialQueue {
public:
    explicit HeldQueue(std::shared_ptr<SerialQueue> timers) : timers_(std::move(timers)) {}
    void async(std::function<void()> work) override { work_.push_back(std::move(work)); }
    void sync(const std::function<void()>& work) override { work(); }
    bool isCurrent() const override { return false; }
    std::shared_ptr<QueueTimer> after(double seconds, std::function<void()> work) override {
        return timers_->after(seconds, std::move(work));
    }
    std::shared_ptr<QueueTimer> every(double first, double interval, std::function<void()> work) override {
        return timers_->every(first, interval, std::move(work));
    }
    /// Work handed over and not yet run.
    std::size_t pending() const { return work_.size(); }
    /// Runs what waits, and what that hands over, until nothing is left.
    void runAll() {
        while (!work_.empty()) {
            auto work = std::move(work_.front());
            work_.pop_front();
            work();
        }
    }

private:
    std::shared_ptr<SerialQueue> timers_;
    std::deque<std::function<void()>> work_;
};

/// A controller over a fake sound server with a stereo microphone "usb-mic" (the default input
/// is "builtin-mic") and one output; every queue is driven by the test.
struct ControllerRig {
    ControllerRig() {
        audio->setSources({FakeAudioSystem::microphone(1, "builtin-mic"), FakeAudioSystem::microphone(2, "usb-mic", 2),
                           FakeAudioSystem::microphone(3, "headset-mic")});
        audio->setSinks({FakeAudioSystem::output(5, "speakers")});
        audio->setDefaults(AudioServerDefaults{"speakers", "builtin-mic"});
        controller = std::make_unique<AudioTestController>(services(), nullptr);
    }

    AudioTestController::Services services() {
        AudioTestController::Services services;
        services.audio = audio;
        services.main = main;
        services.engine = engine;
        services.delivery = scheduler->makeQueue("delivery");
        services.clock = clock;
        services.holdAudioTest = [this]() -> std::shared_ptr<void> {
            ++holds;
            return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
        };
        services.environment = [this](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        };
        return services;
    }

    void runAll() {
        for (int i = 0; i < 4; ++i) {
            engine->runAll();
            main->runAll();
        }
    }
    /// Hands the microphone capture one block (after the level interval has passed).
    void deliverMicrophone(const std::vector<float>& interleaved) {
        scheduler->advance(0.1);
        ASSERT_TRUE(audio->lastCapture()->deliver(interleaved));
        main->runAll();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::shared_ptr<HeldQueue> main = std::make_shared<HeldQueue>(scheduler->makeQueue("main"));
    std::shared_ptr<HeldQueue> engine = std::make_shared<HeldQueue>(scheduler->makeQueue("engine"));
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    std::map<std::string, std::string> environment;
    int holds = 0;
    std::unique_ptr<AudioTestController> controller;
};

class AudioTestControllerTest : public ::testing::Test, public ControllerRig {};

/// Two channels, `left` on channel 0 and `right` on channel 1, 480 frames.
std::vector<float> stereo(const std::vector<float>& left, float right) {
    std::vector<float> samples;
    for (const float sample : left) {
        samples.push_back(sample);
        samples.push_back(right);
    }
    return samples;
}

TEST_F(AudioTestControllerTest, TheMicrophoneLevelIsChannelZerosRmsTimesTwelveCapped) {
    controller->startMicMonitor("usb-mic");
    runAll();
    ASSERT_EQ(audio->lastCapture()->microphoneChannels(), 2);  // the source's own channels, not a mix
    struct Case {
        const char* name;
        std::vector<float> samples;
        double level;
    };
    const Case cases[] = {
        {"silence", stereo(std::vector<float>(480, 0.0f), 0.0f), 0.0},
        {"full-scale sine", stereo(sine(1000, 1.0, 48000, 480), 0.0f), 1.0},
        {"rms 0.05", stereo(std::vector<float>(480, 0.05f), 0.0f), 0.6},
        {"sound only on channel 1", stereo(std::vector<float>(480, 0.0f), 0.5f), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliverMicrophone(c.samples);
        EXPECT_NEAR(controller->micLevel(), c.level, 1e-6);
    }
}

TEST_F(AudioTestControllerTest, BlocksWithinTheLevelIntervalAreDroppedNotAveraged) {
    controller->startMicMonitor("");
    runAll();
    deliverMicrophone(std::vector<float>(480, 0.05f));
    ASSERT_TRUE(audio->lastCapture()->deliver(std::vector<float>(480, 0.0f)));  // 20 ms later
    main->runAll();
    EXPECT_NEAR(controller->micLevel(), 0.6, 1e-6);
}

TEST_F(AudioTestControllerTest, AnEmptyOrUnknownDeviceMonitorsTheDefaultInput) {
    for (const std::string uid : {"", "gone-mic", "headset-mic"}) {
        SCOPED_TRACE(uid);
        controller->startMicMonitor(uid);
        runAll();
        EXPECT_EQ(audio->lastCapture()->microphoneName(), uid == "headset-mic" ? "headset-mic" : "builtin-mic");
        EXPECT_TRUE(controller->micActive());
    }
    EXPECT_EQ(audio->runningCaptureCount(), 1);
}

TEST_F(AudioTestControllerTest, QuickSwitchesLeaveOneMonitorOnTheLastDevice) {
    controller->startMicMonitor("builtin-mic");
    controller->startMicMonitor("usb-mic");
    controller->startMicMonitor("headset-mic");
    runAll();
    EXPECT_EQ(audio->runningCaptureCount(), 1);
    EXPECT_EQ(audio->lastCapture()->microphoneName(), "headset-mic");
    EXPECT_TRUE(controller->micActive());
    EXPECT_EQ(holds, 1);

    // A switch while running: the old stream goes before the new one is built.
    controller->startMicMonitor("usb-mic");
    runAll();
    EXPECT_EQ(audio->runningCaptureCount(), 1);
    EXPECT_EQ(audio->lastCapture()->microphoneName(), "usb-mic");
    EXPECT_EQ(holds, 1);
}

TEST_F(AudioTestControllerTest, AStopOrTheEndDuringAStartStopsWhatThatStartOpened) {
    struct Case {
        const char* name;
        std::function<void(ControllerRig&)> interrupt;  // between the start's steps
        bool runEngineFirst;                            // the stream is open before the interruption
    };
    const Case cases[] = {
        {"stop before the stream opens", [](auto& t) { t.controller->stopMicMonitor(); }, false},
        {"stop after it opened, before the screen heard", [](auto& t) { t.controller->stopMicMonitor(); }, true},
        {"controller gone before the stream opens", [](auto& t) { t.controller.reset(); }, false},
        {"controller gone after it opened", [](auto& t) { t.controller.reset(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.controller->startMicMonitor("usb-mic");
        if (c.runEngineFirst) {
            rig.engine->runAll();
            ASSERT_EQ(rig.audio->runningCaptureCount(), 1);
        }
        c.interrupt(rig);
        rig.runAll();
        EXPECT_EQ(rig.audio->runningCaptureCount(), 0);
        EXPECT_EQ(rig.holds, 0);
        if (rig.controller) {
            EXPECT_FALSE(rig.controller->micActive());
        }
    }
}

TEST_F(AudioTestControllerTest, EndingTheControllerStopsItsStreamsAtOnce) {
    controller->startMicMonitor("usb-mic");
    controller->startSystemProbe(false);
    runAll();
    ASSERT_EQ(audio->runningCaptureCount(), 2);
    ASSERT_EQ(holds, 1);
    const auto captures = audio->captures();
    controller.reset();
    // Nothing queued has run: the streams ended with the controller, no callback can reach it.
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    EXPECT_EQ(holds, 0);
    EXPECT_FALSE(captures.front()->deliver(std::vector<float>(960, 0.5f)));
}

TEST_F(AudioTestControllerTest, TheEndStopsAStreamOpenedForTheScreenEvenWhenTheUIThreadNeverRunsAgain) {
    // The application ends between the engine opening a stream and the UI thread taking it: the
    // call that would hand it over never runs, and the toolkit deletes it at its own end, inside
    // its event-queue lock. The stream must not be left to that call to close.
    struct Case {
        const char* name;
        std::function<void(AudioTestController&)> start;
    };
    const Case cases[] = {
        {"microphone monitor", [](auto& controller) { controller.startMicMonitor("usb-mic"); }},
        {"probe of the other programs", [](auto& controller) { controller.startSystemProbe(false); }},
        {"test tone", [](auto& controller) { controller.playTestTone(); }},
    };
    const auto openStreams = [](ControllerRig& rig) {
        int open = rig.audio->runningCaptureCount();
        for (const auto& playback : rig.audio->playbacks()) open += playback->isRunning() ? 1 : 0;
        return open;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        c.start(*rig.controller);
        rig.engine->runAll();
        ASSERT_EQ(openStreams(rig), 1);
        ASSERT_EQ(rig.main->pending(), 1u);  // the hand-over, waiting for the UI thread
        rig.controller.reset();
        EXPECT_EQ(openStreams(rig), 0);
        EXPECT_EQ(rig.holds, 0);
        // Should the UI thread run once more after all, the stale hand-over opens nothing again.
        rig.runAll();
        EXPECT_EQ(openStreams(rig), 0);
    }
}

TEST_F(AudioTestControllerTest, ALevelThatArrivesAfterTheStopIsIgnored) {
    controller->startMicMonitor("builtin-mic");
    runAll();
    scheduler->advance(0.1);
    ASSERT_TRUE(audio->lastCapture()->deliver(std::vector<float>(480, 0.05f)));  // posted, not yet shown
    controller->stopMicMonitor();
    runAll();
    EXPECT_EQ(controller->micLevel(), 0.0);
    EXPECT_FALSE(controller->micActive());
}

TEST_F(AudioTestControllerTest, AMicrophoneThatCannotOpenEndsInactiveWithoutAHold) {
    audio->failOpens(AudioSystemError{5, "busy"});
    controller->startMicMonitor("usb-mic");
    EXPECT_TRUE(controller->micActive());  // starting
    runAll();
    EXPECT_FALSE(controller->micActive());
    EXPECT_EQ(holds, 0);
}

TEST_F(AudioTestControllerTest, TheProbeHearsOtherProgramsAndDropsToZeroWhenTheyFallSilent) {
    controller->startSystemProbe(false);
    runAll();
    ASSERT_TRUE(controller->systemProbeActive());
    ASSERT_TRUE(audio->lastCapture()->request().tap.has_value());
    EXPECT_EQ(audio->lastCapture()->request().tap->scope, SystemTapDescription::Scope::allOtherPrograms);

    scheduler->advance(0.1);
    ASSERT_TRUE(audio->lastCapture()->deliverConstant(480, 0.0f, 0.05f));
    main->runAll();
    EXPECT_NEAR(controller->systemLevel(), 0.6, 1e-6);
    // No more sound arrives: the level holds for 0.6 s, then drops at the next tick.
    scheduler->advance(0.5);
    EXPECT_NEAR(controller->systemLevel(), 0.6, 1e-6);
    scheduler->advance(0.6);
    EXPECT_EQ(controller->systemLevel(), 0.0);

    controller->stopSystemProbe();
    runAll();
    EXPECT_FALSE(controller->systemProbeActive());
    EXPECT_EQ(audio->runningCaptureCount(), 0);
}

TEST_F(AudioTestControllerTest, ASourceThatStaysSilentStopsWakingTheUIThread) {
    struct Case {
        const char* name;
        bool microphone;
    };
    for (const Case& c : {Case{"microphone", true}, Case{"computer sound", false}}) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        if (c.microphone) {
            rig.controller->startMicMonitor("builtin-mic");
        } else {
            rig.controller->startSystemProbe(false);
        }
        rig.runAll();
        const auto level = [&] { return c.microphone ? rig.controller->micLevel() : rig.controller->systemLevel(); };
        // How much work one delivery of this loudness hands to the UI thread.
        const auto postsFor = [&](float value) {
            rig.scheduler->advance(0.1);
            EXPECT_TRUE(c.microphone ? rig.audio->lastCapture()->deliver(std::vector<float>(480, value))
                                     : rig.audio->lastCapture()->deliverConstant(480, 0.0f, value));
            const std::size_t posts = rig.main->pending();
            rig.main->runAll();
            return posts;
        };
        EXPECT_EQ(postsFor(0.05f), 1u);
        EXPECT_NEAR(level(), 0.6, 1e-6);
        EXPECT_EQ(postsFor(0.0f), 1u);  // falling silent is shown
        EXPECT_EQ(level(), 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(postsFor(0.0f), 0u);  // staying silent is not handed on
        EXPECT_EQ(postsFor(0.05f), 1u);  // sound shows again at once
        EXPECT_NEAR(level(), 0.6, 1e-6);
        EXPECT_EQ(postsFor(0.05f), 1u);  // a repeated level with sound still counts as sound arriving
    }
}

TEST_F(AudioTestControllerTest, TheSilenceDecayRunsOnlyWhileTheProbeShowsSound) {
    controller->startSystemProbe(false);
    runAll();
    ASSERT_TRUE(controller->systemProbeActive());
    EXPECT_EQ(scheduler->timerCount(), 0);
    const auto deliverSound = [this] {
        scheduler->advance(0.1);
        ASSERT_TRUE(audio->lastCapture()->deliverConstant(480, 0.0f, 0.05f));
        main->runAll();
    };

    deliverSound();
    EXPECT_EQ(scheduler->timerCount(), 1);
    scheduler->advance(1.1);  // no sound since: the meter dropped, and with it the timer
    EXPECT_EQ(controller->systemLevel(), 0.0);
    EXPECT_EQ(scheduler->timerCount(), 0);

    // Sound returns: the decay is armed again and still drops a stalled meter in time.
    deliverSound();
    EXPECT_EQ(scheduler->timerCount(), 1);
    scheduler->advance(1.1);
    EXPECT_EQ(controller->systemLevel(), 0.0);

    deliverSound();
    controller->stopSystemProbe();
    EXPECT_EQ(scheduler->timerCount(), 0);
}

TEST_F(AudioTestControllerTest, TheTapSwitchAndTheFallbackDecideWhetherAProbeRuns) {
    struct Case {
        const char* name;
        std::optional<std::string> disableTap;
        bool fallback;
        bool runs;
    };
    const Case cases[] = {
        {"tap", std::nullopt, false, true},
        {"tap switched off, no fallback", "1", false, false},
        {"tap switched off, fallback", "1", true, true},
        {"only exactly 1 switches it off", "yes", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        if (c.disableTap) rig.environment["KAVREL_DISABLE_AUDIO_TAP"] = *c.disableTap;
        rig.controller->startSystemProbe(c.fallback);
        rig.runAll();
        EXPECT_EQ(rig.controller->systemProbeActive(), c.runs);
        EXPECT_EQ(rig.audio->runningCaptureCount(), c.runs ? 1 : 0);
    }
}

TEST_F(AudioTestControllerTest, AProbeStoppedOrRestartedDuringItsStartLeavesOnlyTheCurrentOne) {
    controller->startSystemProbe(false);
    engine->runAll();  // opened; the screen has not heard yet
    controller->stopSystemProbe();
    runAll();
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    EXPECT_FALSE(controller->systemProbeActive());

    controller->startSystemProbe(false);
    controller->startSystemProbe(false);
    runAll();
    EXPECT_EQ(audio->runningCaptureCount(), 1);
    EXPECT_TRUE(controller->systemProbeActive());

    audio->failOpens(AudioSystemError{5, "no output"});
    controller->startSystemProbe(true);
    runAll();
    EXPECT_FALSE(controller->systemProbeActive());
    EXPECT_EQ(audio->runningCaptureCount(), 0);
}

TEST_F(AudioTestControllerTest, TheTestTonePlaysA440HzSineOnceForItsTime) {
    controller->playTestTone();
    controller->playTestTone();
    runAll();
    ASSERT_EQ(audio->playbacks().size(), 1u);
    const auto playback = audio->playbacks().front();
    EXPECT_TRUE(playback->request().device.empty());  // the default output, wherever the user set it
    EXPECT_TRUE(controller->playingTestSound());
    const auto samples = playback->render(48000 / 10);
    EXPECT_NEAR(toneAmplitude(samples, 440, playback->request().sampleRate), 0.25, 0.01);

    scheduler->advance(0.79);
    EXPECT_TRUE(controller->playingTestSound());
    scheduler->advance(0.02);
    runAll();
    EXPECT_FALSE(controller->playingTestSound());
    EXPECT_FALSE(playback->isRunning());

    // Without an output the flag still drops when the time is up.
    audio->failPlayback(true);
    controller->playTestTone();
    runAll();
    EXPECT_TRUE(controller->playingTestSound());
    scheduler->advance(0.81);
    EXPECT_FALSE(controller->playingTestSound());
}

}  // namespace
