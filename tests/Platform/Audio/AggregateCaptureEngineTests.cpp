#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "Platform/Capture/AggregateCaptureEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

using namespace kavrel;

namespace {

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        audio->setSources({FakeAudioSystem::microphone(1, "mic"), FakeAudioSystem::microphone(2, "headset", 2)});
        audio->setSinks({FakeAudioSystem::output(0, "speakers", 2)});
        audio->setDefaults(AudioServerDefaults{"speakers", "mic"});
    }

    std::shared_ptr<AggregateCaptureEngine> makeEngine(std::optional<std::string> microphone = std::nullopt) {
        auto engine = AggregateCaptureEngine::make(
            std::move(microphone),
            [this](const std::string& line) {
                std::lock_guard guard(logLock);
                log.push_back(line);
            },
            {audio, clock, scheduler->makeQueue("control"), scheduler->makeQueue("io")});
        engine->onMicBuffer = [this](std::span<float> buffer) {
            mic.assign(buffer.begin(), buffer.end());
            ++micCount;
            micFrames += buffer.size();
            micSilentFrames += static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), 0.0f));
        };
        engine->onSystemBuffer = [this](std::span<float> buffer) { sys.assign(buffer.begin(), buffer.end()); ++sysCount; };
        engine->onInterruptionStateChanged = [this](bool interrupted) { interruptions.push_back(interrupted); };
        engine->onMicrophoneMissingChanged = [this](bool missing) { microphoneMissing.push_back(missing); };
        return engine;
    }

    int countLines(const std::string& prefix) {
        std::lock_guard guard(logLock);
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
    }

    /// Moves time in 10 ms steps; when `level` is set, the running capture delivers a 480-frame
    /// block of it at each step.
    void run(double seconds, std::optional<float> level) {
        for (int step = 0; step < static_cast<int>(seconds * 100 + 0.5); ++step) {
            scheduler->advance(0.01);
            if (level) {
                if (auto capture = audio->lastCapture(); capture && capture->isRunning()) {
                    capture->deliverConstant(480, *level, *level);
                }
            }
        }
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{} + std::chrono::hours(24 * 365 * 50));
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    std::mutex logLock;
    std::vector<std::string> log;
    std::vector<float> mic;
    std::vector<float> sys;
    int micCount = 0;
    int sysCount = 0;
    std::size_t micFrames = 0;
    std::size_t micSilentFrames = 0;
    std::vector<bool> interruptions;
    std::vector<bool> microphoneMissing;
};

/// A monitor of an output, as the server lists it among its sources.
AudioDeviceInfo monitorOf(std::uint32_t index, const std::string& sink) {
    AudioDeviceInfo monitor = FakeAudioSystem::microphone(index, sink + ".monitor", 2, "", "Monitor of " + sink);
    monitor.monitorOfSink = 0;
    monitor.deviceClass = "monitor";
    return monitor;
}

}  // namespace

TEST_F(EngineTest, SplitsMicrophoneAndSystemChannelsAndAveragesEach) {
    auto engine = makeEngine("headset");
    ASSERT_TRUE(engine->start());
    auto capture = audio->lastCapture();
    EXPECT_EQ(capture->microphoneName(), "headset");
    EXPECT_EQ(capture->request().tap->name, "KavreySystemAudioTap");
    // The system sound is asked for as it is used: mono at 48 kHz (the audio layer averages the
    // output's own channels into it).
    EXPECT_EQ(capture->request().tapChannels, 1);
    EXPECT_EQ(capture->request().sampleRate, 48000);
    // Headset: 2 channels (0.2, 0.4); tap: 1 channel.
    capture->deliver({0.2f, 0.4f, 0.2f, 0.4f}, {0.1f, 0.2f});
    ASSERT_EQ(micCount, 1);
    ASSERT_EQ(sysCount, 1);
    ASSERT_EQ(mic.size(), 2u);
    EXPECT_FLOAT_EQ(mic[0], 0.3f);
    EXPECT_FLOAT_EQ(sys[1], 0.2f);
    EXPECT_EQ(countLines("aggregate built: rate=48000Hz total=3ch (mic=2, sys=1, tapFmt=1ch)"), 1);
    EXPECT_EQ(countLines("aggregate capture started"), 1);
    EXPECT_TRUE(engine->waitForFirstSound(2.5));
    engine->stop();
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    engine->stop();  // harmless
    EXPECT_EQ(countLines("aggregate capture stopped"), 2);
}

TEST_F(EngineTest, UnknownPreferredMicrophoneFallsBackToTheDefaultAndBadBuildsFail) {
    auto engine = makeEngine("gone");
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(audio->lastCapture()->microphoneName(), "mic");
    engine->stop();

    audio->failOpens(AudioSystemError{7, "system audio tap: no default output"}, 1);
    auto denied = makeEngine();
    auto failed = denied->start();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (AudioSystemError{7, "AudioHardwareCreateProcessTap (audio-capture permission?)"}));
    EXPECT_EQ(audio->runningCaptureCount(), 0);

    auto silentMicrophone = FakeAudioSystem::microphone(3, "broken", 0);
    audio->setSources({silentMicrophone});
    audio->setDefaults(AudioServerDefaults{"speakers", "broken"});
    auto broken = makeEngine();
    auto noChannels = broken->start();
    ASSERT_FALSE(noChannels);
    EXPECT_EQ(noChannels.error().text, "microphone has no input channels");
}

TEST_F(EngineTest, ResamplesA44100HertzCaptureTo48000) {
    audio->forceSampleRate(44100);
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    EXPECT_TRUE(engine->status().needsResample);
    int delivered = 0;
    std::size_t total = 0;
    for (int i = 0; i < 50; ++i) {
        audio->lastCapture()->deliverConstant(441, 0.5f, 0.25f);
        if (micCount > delivered) {
            delivered = micCount;
            total += mic.size();
        }
    }
    // Half a second of 44.1 kHz comes out as about half a second at 48 kHz.
    EXPECT_NEAR(static_cast<double>(total), 24000, 200);
    EXPECT_NEAR(mic.back(), 0.5f, 0.01f);
    EXPECT_NEAR(sys.back(), 0.25f, 0.01f);
}

TEST_F(EngineTest, StalledCaptureIsRebuiltAtTheFirstTickAfterTheGrace) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    run(7.9, std::nullopt);
    EXPECT_EQ(countLines("aggregate rebuild"), 0);
    run(0.2, std::nullopt);  // the tick at 8 s
    EXPECT_EQ(countLines("aggregate rebuild (io stalled) — attempt 1/5"), 1);
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    run(1.0, 0.1f);  // one second later the capture is built again and sound flows
    EXPECT_EQ(countLines("aggregate rebuilt — waiting for buffers"), 1);
    EXPECT_EQ(audio->runningCaptureCount(), 1);
    run(20, 0.1f);
    EXPECT_EQ(countLines("aggregate rebuild ("), 1);
}

// A muted microphone in a quiet meeting delivers nothing but zeros: that is silence to record,
// not a stalled device.
TEST_F(EngineTest, ACaptureOfOnlySilenceIsNeverRebuilt) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    run(120, 0.0f);
    EXPECT_EQ(countLines("aggregate rebuild"), 0);
    EXPECT_EQ(audio->runningCaptureCount(), 1);
    EXPECT_NEAR(static_cast<double>(micFrames), 120.0 * 48000, 2 * 480);
}

TEST_F(EngineTest, FiveRebuildsThatDeliverNothingBackOffThenGiveUpUntilSoundReturns) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    std::vector<Date> builds;
    int seen = audio->openAttempts();
    for (int i = 0; i < 1500 && countLines("aggregate engine gave up") == 0; ++i) {
        run(0.1, std::nullopt);
        if (audio->openAttempts() != seen) {
            seen = audio->openAttempts();
            builds.push_back(clock->now());
        }
    }
    ASSERT_EQ(builds.size(), 5u);
    EXPECT_EQ(countLines("aggregate engine gave up after 5 attempts (io stalled) — audio device unavailable"), 1);
    ASSERT_EQ(interruptions, std::vector<bool>{true});
    EXPECT_EQ(countLines("aggregate rebuild (io stalled) — attempt 5/5"), 1);
    // Each rebuild tears down, waits 1, 2, 4, 8, 8 s, builds and waits out the grace again.
    for (std::size_t i = 1; i < builds.size(); ++i) {
        EXPECT_GT(secondsBetween(builds[i - 1], builds[i]), AggregateCaptureEngine::startupGrace);
    }
    run(60, std::nullopt);
    EXPECT_EQ(audio->openAttempts(), seen);
    EXPECT_EQ(interruptions.size(), 1u);

    run(0.1, 0.0f);  // the last build delivers, silence as it may be
    EXPECT_EQ(countLines("aggregate audio flowing again — clearing interruption state"), 1);
    EXPECT_EQ(interruptions, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine->status().rebuildAttempts, 0);
}

TEST_F(EngineTest, DefaultDeviceChangeRebuildsOnceWhileARebuildWaits) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    run(0.5, 0.1f);
    const auto old = audio->lastCapture();
    audio->changeDefaultSource("headset");
    audio->changeDefaultSink("speakers");
    EXPECT_EQ(countLines("aggregate rebuild (default device changed) — attempt 1/5"), 1);
    EXPECT_EQ(countLines("aggregate rebuild ("), 1);
    // The burst is gathered for a moment, then the new capture is open within a fifth of a
    // second: the sound between is lost, so the wait is short.
    run(0.05, 0.1f);
    EXPECT_EQ(audio->lastCapture(), old);
    run(0.15, 0.1f);
    EXPECT_NE(audio->lastCapture(), old);
    run(0.9, 0.1f);
    // Rebuilt on the preferred (here: default) microphone, which now is the headset.
    EXPECT_EQ(audio->lastCapture()->microphoneName(), "headset");
    EXPECT_EQ(audio->runningCaptureCount(), 1);
}

TEST_F(EngineTest, StopDuringTheBackOffBuildsNothing) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    run(8.1, std::nullopt);
    ASSERT_EQ(countLines("aggregate rebuild (io stalled)"), 1);
    const int attempts = audio->openAttempts();
    engine->stop();
    run(30, std::nullopt);
    EXPECT_EQ(audio->openAttempts(), attempts);
    EXPECT_EQ(audio->runningCaptureCount(), 0);
    EXPECT_EQ(scheduler->timerCount(), 0);
}

TEST_F(EngineTest, DiagnosticLineEveryFiveSeconds) {
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    run(4.99, 0.25f);
    run(5.02, 0.0f);
    std::lock_guard guard(logLock);
    std::vector<std::string> lines;
    std::copy_if(log.begin(), log.end(), std::back_inserter(lines), [](const std::string& line) { return line.starts_with("aggregate alive"); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "aggregate alive: 499 callbacks (raw=499), rate=48000Hz, quiet=0s, sysPeak=0.2500");
    EXPECT_EQ(lines[1], "aggregate alive: 999 callbacks (raw=999), rate=48000Hz, quiet=5s, sysPeak=0.0000");
}

// Every road that picks the microphone takes a real input or none: a monitor of an output would
// record the computer's sound as the user's voice.
TEST_F(EngineTest, AMonitorIsNeverTheMicrophone) {
    struct Row {
        const char* road;
        std::optional<std::string> preferred;
        std::string defaultSource;
        std::string recorded;  // empty: no microphone, the system sound alone
    };
    const std::vector<Row> rows{
        {"the preferred one", "headset", "speakers.monitor", "headset"},
        {"a monitor chosen as the preferred one", "speakers.monitor", "mic", "mic"},
        {"the default", std::nullopt, "mic", "mic"},
        {"the default is a monitor", std::nullopt, "speakers.monitor", ""},
        {"the preferred one is gone and the default is a monitor", "gone", "speakers.monitor", ""},
    };
    audio->setSources({FakeAudioSystem::microphone(1, "mic"), FakeAudioSystem::microphone(2, "headset", 2),
                       monitorOf(3, "speakers")});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        audio->setDefaults(AudioServerDefaults{"speakers", row.defaultSource});
        auto engine = makeEngine(row.preferred);
        ASSERT_TRUE(engine->start());
        const auto capture = audio->lastCapture();
        EXPECT_EQ(capture->microphoneName(), row.recorded);
        EXPECT_EQ(capture->request().microphoneMayBeMissing, row.recorded.empty());
        EXPECT_TRUE(capture->request().tap);
        EXPECT_EQ(engine->status().microphoneUID, row.recorded);
        engine->stop();
    }
}

TEST_F(EngineTest, WithoutAnInputTheSystemSoundGoesOnAndTheMicrophoneIsReportedMissingUntilOneRecords) {
    audio->setSources({monitorOf(3, "speakers")});
    audio->setDefaults(AudioServerDefaults{"speakers", "speakers.monitor"});
    auto engine = makeEngine();
    ASSERT_TRUE(engine->start());
    auto capture = audio->lastCapture();
    // A short stretch without a microphone (as when the capture moves to another input) is not
    // reported; one second is.
    for (int i = 0; i < 90; ++i) capture->deliverWithoutMicrophone(480, std::vector<float>(480, 0.25f));
    EXPECT_TRUE(microphoneMissing.empty());
    for (int i = 0; i < 20; ++i) capture->deliverWithoutMicrophone(480, std::vector<float>(480, 0.25f));
    EXPECT_EQ(microphoneMissing, std::vector<bool>{true});
    EXPECT_EQ(micFrames, 110u * 480);
    EXPECT_EQ(micSilentFrames, micFrames);
    ASSERT_EQ(sys.size(), 480u);
    EXPECT_FLOAT_EQ(sys[0], 0.25f);
    for (int i = 0; i < 200; ++i) capture->deliverWithoutMicrophone(480, std::vector<float>(480, 0.25f));
    EXPECT_EQ(microphoneMissing.size(), 1u);  // said once

    capture->deliver({0.5f, 0.5f}, {0.25f, 0.25f});  // an input records again
    EXPECT_EQ(microphoneMissing, (std::vector<bool>{true, false}));
    EXPECT_FLOAT_EQ(mic[0], 0.5f);
    engine->stop();
}

// A rebuild takes the capture down for a while, and a device that nobody else records takes a
// while more to deliver its first sound: all that time comes out as silence, counted to the
// moment that first sound was recorded, so the recording is as long as the time it covers.
TEST_F(EngineTest, ARebuildHandsOnItsTimeToTheNewCapturesFirstSoundAsSilence) {
    struct Row {
        const char* what;
        double wakes;  // from the build to the first delivery
        double age;    // how long before its delivery each block was recorded
    };
    for (const Row row : {Row{"delivers at once", 0, 0}, Row{"wakes after 1.5 s", 1.5, 0},
                          Row{"wakes after 1.5 s and hands over sound 0.3 s old", 1.5, 0.3},
                          Row{"wakes after 3 s, not rebuilt again", 3.0, 0}}) {
        SCOPED_TRACE(row.what);
        micFrames = 0;
        micSilentFrames = 0;
        const int rebuilt = countLines("aggregate rebuilt — waiting for buffers");
        auto engine = makeEngine();
        ASSERT_TRUE(engine->start());
        const Date started = clock->now();
        run(2.0, 0.1f);
        audio->changeDefaultSource(audio->lastCapture()->microphoneName() == "mic" ? "headset" : "mic");
        run(1.0, std::nullopt);  // torn down and built again at once, then nothing for a second
        ASSERT_EQ(countLines("aggregate rebuilt — waiting for buffers"), rebuilt + 1);
        run(row.wakes, std::nullopt);
        audio->lastCapture()->setAge(row.age);
        run(2.0, 0.1f);
        engine->stop();
        const double covered = secondsBetween(started, clock->now()) - row.age;
        EXPECT_NEAR(static_cast<double>(micFrames), covered * 48000, 2 * 480);
        EXPECT_NEAR(static_cast<double>(micSilentFrames), (1.0 + row.wakes - row.age) * 48000, 2 * 480);
    }
}

// A default device's change, or a microphone the user picks, lets the capture record on until
// the new capture hands over its first sound (a microphone that wakes slowly must not silence the
// other programs' sound meanwhile), and a further change may come at any moment of that
// hand-over. Whatever the moment, the recording covers its time once, in both voices: every
// capture is heard in the order it was opened, none twice, a capture replaced before it handed
// over anything is never heard, nothing is lost as silence while a capture recorded, and in the
// end only the newest capture runs. Each capture hands over only when the test tells it to, so
// every moment is reached on purpose.
TEST_F(EngineTest, ADeviceChangeAtAnyMomentOfTheHandOverKeepsTheRecordingWhole) {
    enum class Change { input, output, picked, ownPlayback };
    struct Row {
        const char* moment;
        std::optional<double> secondChange;  // after the first (s)
        double wakes;                        // a new capture's first sound, after it opened (s)
        double age;                          // how long before it came a new capture's sound was recorded (s)
        double silence;                      // handed on as silence (s)
        std::vector<int> heard;              // the captures heard, by their order of opening
        double earlyAge = 0;                 // the first capture's age until a second before the change (s)
        double lateAge = 0;                  // and from then on (s)
        Change change = Change::input;       // what changes first
    };
    const std::vector<Row> rows{
        {"no second change, the new microphone wakes after 1.73 s", std::nullopt, 1.73, 0.3, 0, {0, 1}},
        {"a second change before the new capture is open", 0.05, 1.0, 0, 0, {0, 1}},
        {"a second change while the new capture is open and silent", 0.5, 1.0, 0.2, 0, {0, 2}},
        {"a second change once the new capture hands over", 1.5, 1.0, 0, 0, {0, 1, 2}},
        {"the new capture hands over nothing for longer than the old one records on", std::nullopt,
         AggregateCaptureEngine::handOverTimeout + 1.0, 0, 1.0, {0, 1}},
        // The blocks of a capture are timed by the arrivals of the second before them, and some
        // seconds' arrivals come sooner after the sound than others: the old capture's end is
        // read from its last blocks, timed by the same second's arrivals as the new one's first.
        {"the old capture's blocks before its last second were timed 30 ms earlier", std::nullopt, 1.0, 0.02, 0, {0, 1}, 0.05, 0.02},
        // The programs' sound goes with the default output: the old capture's tap would record
        // the output it left, so the new capture takes over as soon as it is open.
        {"the default output changes", std::nullopt, 1.0, 0, 1.0, {0, 1}, 0, 0, Change::output},
        // Its end is then read by its last block's time too, not by the earliest of its last
        // seconds, which lies earlier than the new capture's first block is timed.
        {"the default output changes after the old capture's blocks before its last second were timed 30 ms earlier",
         std::nullopt, 1.0, 0.02, 1.0, {0, 1}, 0.05, 0.02, Change::output},
        // A stream of this program starts playing on the output the capture records whole: the
        // new capture leaves it out, and takes over as soon as it is open.
        {"this program starts playing on the recorded output", std::nullopt, 1.0, 0, 1.0, {0, 1}, 0, 0,
         Change::ownPlayback},
        // The user picks a microphone: it goes as a change of the default input does.
        {"a picked microphone wakes after 1.73 s", std::nullopt, 1.73, 0.3, 0, {0, 1}, 0, 0, Change::picked},
        {"a picked microphone, the default input changes once it hands over", 1.5, 1.0, 0, 0, {0, 1, 2}, 0, 0,
         Change::picked},
        {"a picked microphone hands over nothing for longer than the old one records on", std::nullopt,
         AggregateCaptureEngine::handOverTimeout + 1.0, 0, 1.0, {0, 1}, 0, 0, Change::picked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moment);
        audio = std::make_shared<FakeAudioSystem>();
        audio->setSources({FakeAudioSystem::microphone(1, "mic"), FakeAudioSystem::microphone(2, "headset", 2)});
        audio->setSinks({FakeAudioSystem::output(0, "speakers", 2), FakeAudioSystem::output(1, "headphones", 2)});
        audio->setDefaults(AudioServerDefaults{"speakers", "mic"});
        micFrames = 0;
        micSilentFrames = 0;
        std::size_t sysFrames = 0;
        std::size_t sysSilentFrames = 0;
        std::vector<float> levels;     // each level heard, in order, once per run of it
        std::vector<float> sysLevels;  // the same of the other programs' sound
        const auto heard = [](std::span<const float> buffer, std::vector<float>& into) {
            for (const float level : buffer) {
                if (level != 0.0f && (into.empty() || into.back() != level)) into.push_back(level);
            }
        };
        auto engine = makeEngine();
        engine->onMicBuffer = [&](std::span<float> buffer) {
            micFrames += buffer.size();
            micSilentFrames += static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), 0.0f));
            heard(buffer, levels);
        };
        engine->onSystemBuffer = [&](std::span<float> buffer) {
            sysFrames += buffer.size();
            sysSilentFrames += static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), 0.0f));
            heard(buffer, sysLevels);
        };
        ASSERT_TRUE(engine->start());
        audio->lastCapture()->setAge(row.earlyAge);
        const Date started = clock->now();
        // Every capture records its own level: the first 0.1, the next 0.2, and so on.
        std::map<FakeAudioSystem::Capture*, Date> opened;
        const auto step = [&] {
            scheduler->advance(0.01);
            const auto captures = audio->captures();
            for (std::size_t i = 0; i < captures.size(); ++i) {
                const auto& capture = captures[i];
                if (opened.emplace(capture.get(), clock->now()).second && i > 0) capture->setAge(row.age);
                const bool awake = i == 0 || secondsBetween(opened[capture.get()], clock->now()) >= row.wakes - 1e-9;
                if (awake && capture->isRunning()) {
                    const float level = 0.1f * static_cast<float>(i + 1);
                    capture->deliverConstant(480, level, level);
                }
            }
        };
        for (int i = 0; i < 100; ++i) step();
        audio->captures().front()->setAge(row.lateAge);
        for (int i = 0; i < 100; ++i) step();
        if (row.change == Change::output) {
            audio->changeDefaultSink("headphones");
        } else if (row.change == Change::ownPlayback) {
            audio->lastCapture()->request().onOwnPlaybackRecorded();
        } else if (row.change == Change::picked) {
            ASSERT_TRUE(engine->switchMicrophone("headset"));
            opened.emplace(audio->lastCapture().get(), clock->now());  // opened at once, not at the next step
            audio->lastCapture()->setAge(row.age);
        } else {
            audio->changeDefaultSource("headset");
        }
        const Date changed = clock->now();
        bool secondDone = !row.secondChange;
        while (secondsBetween(changed, clock->now()) < row.wakes + (row.secondChange.value_or(0)) + 2.0) {
            if (!secondDone && secondsBetween(changed, clock->now()) >= *row.secondChange - 1e-9) {
                audio->changeDefaultSource("mic");
                secondDone = true;
            }
            step();
        }
        const auto captures = audio->captures();
        ASSERT_EQ(audio->runningCaptureCount(), 1);
        EXPECT_TRUE(captures.back()->isRunning());
        // A picked microphone stays the one recorded, whatever the default input.
        const bool backToTheDefault = row.change == Change::output || row.change == Change::ownPlayback ||
                                      (row.secondChange && row.change == Change::input);
        EXPECT_EQ(captures.back()->microphoneName(), backToTheDefault ? "mic" : "headset");
        engine->stop();
        EXPECT_EQ(audio->runningCaptureCount(), 0);

        std::vector<float> expected;
        for (const int index : row.heard) expected.push_back(0.1f * static_cast<float>(index + 1));
        EXPECT_EQ(levels, expected);
        EXPECT_EQ(sysLevels, expected);
        // The recording is as long as the time it covers, to the frame: the microphone keeps its
        // place across the change.
        const double covered = secondsBetween(started, clock->now()) - (row.age - row.lateAge);
        EXPECT_NEAR(static_cast<double>(micFrames), covered * 48000, 48);
        EXPECT_NEAR(static_cast<double>(micSilentFrames), row.silence * 48000, 48);
        // The other programs' sound alike: none of it lost or heard twice beyond a block.
        EXPECT_NEAR(static_cast<double>(sysFrames), covered * 48000, 48);
        EXPECT_NEAR(static_cast<double>(sysSilentFrames), row.silence * 48000, 48);
    }
}

// A capture that follows the devices itself (PipeWire's own streams, each placed by the graph's
// clock) is not rebuilt at a change of the default output or input, or a picked microphone: the
// engine hands it the microphone to record and its sound goes on from the same capture. What it
// cannot take (it answers no) is rebuilt as before.
TEST_F(EngineTest, ACaptureThatFollowsTheDevicesIsNotRebuiltAtAChange) {
    enum class Change { output, input, inputToAMonitor, picked };
    struct Row {
        const char* change;
        Change kind;
        bool captureSwitches;
        std::vector<std::string> asked;  // the microphones the capture is asked to switch to
        bool rebuilt;
        std::string microphone;  // what records after it
    };
    const std::vector<Row> rows{
        {"the default output", Change::output, true, {}, false, "mic"},
        {"the default input", Change::input, true, {"headset"}, false, "headset"},
        {"a microphone picked", Change::picked, true, {"headset"}, false, "headset"},
        {"the default input a monitor, the microphone still there", Change::inputToAMonitor, true, {}, false, "mic"},
        {"the default input, which the capture cannot take", Change::input, false, {"headset"}, true, "headset"},
        {"a microphone picked, which the capture cannot take", Change::picked, false, {"headset"}, true, "headset"},
    };
    audio->setSources({FakeAudioSystem::microphone(1, "mic"), FakeAudioSystem::microphone(2, "headset", 2),
                       monitorOf(3, "speakers")});
    audio->setSinks({FakeAudioSystem::output(0, "speakers", 2), FakeAudioSystem::output(4, "headphones", 2)});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        audio->setDefaults(AudioServerDefaults{"speakers", "mic"});
        audio->followDevicesInCaptures(true, row.captureSwitches);
        auto engine = makeEngine();
        ASSERT_TRUE(engine->start());
        run(0.5, 0.1f);
        const auto first = audio->lastCapture();
        const int opens = audio->openAttempts();
        switch (row.kind) {
        case Change::output:
            audio->changeDefaultSink("headphones");
            break;
        case Change::input:
            audio->changeDefaultSource("headset");
            break;
        case Change::inputToAMonitor:
            audio->changeDefaultSource("speakers.monitor");
            break;
        case Change::picked:
            ASSERT_TRUE(engine->switchMicrophone("headset"));
            break;
        }
        run(1.0, 0.1f);
        EXPECT_EQ(first->microphoneSwitches(), row.asked);
        EXPECT_EQ(audio->openAttempts() > opens, row.rebuilt);
        EXPECT_EQ(audio->lastCapture() != first, row.rebuilt);
        EXPECT_EQ(first->isRunning(), !row.rebuilt);
        EXPECT_EQ(audio->lastCapture()->microphoneName(), row.microphone);
        EXPECT_EQ(engine->status().microphoneUID, row.microphone);
        EXPECT_EQ(audio->runningCaptureCount(), 1);
        engine->stop();
        EXPECT_EQ(audio->runningCaptureCount(), 0);
    }
}
