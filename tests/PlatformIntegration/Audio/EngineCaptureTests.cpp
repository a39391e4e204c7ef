#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "Platform/Capture/AggregateCaptureEngine.hpp"
#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "Platform/Capture/SystemAudioLevelProbe.hpp"
#include "Platform/Capture/SystemAudioRing.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

using namespace kavrel;
using namespace kavrel::audiotest;
using namespace std::chrono_literals;

namespace {

/// Records with a real engine: what reaches each callback, and the mix of both encoded.
struct EngineRecording {
    std::mutex lock;
    std::vector<float> microphone;
    std::vector<float> system;
    SystemAudioRing ring;
    std::vector<std::uint8_t> encoded;
    std::unique_ptr<ADTSAACEncoder> encoder = ADTSAACEncoder::make();
    std::vector<std::string> log;

    /// Where in `microphone` the silence of each rebuild begins.
    std::vector<std::size_t> rebuildGapsAt;
    /// Where in `microphone` (about) each change the capture followed itself came, not rebuilt.
    std::vector<std::size_t> followedAt;

    std::shared_ptr<AggregateCaptureEngine> makeEngine(std::shared_ptr<AudioSystem> audio, std::optional<std::string> mic = {}) {
        encoder->onEncodedData = [this](std::vector<std::uint8_t> bytes) { encoded.insert(encoded.end(), bytes.begin(), bytes.end()); };
        auto engine = AggregateCaptureEngine::make(
            std::move(mic),
            [this](const std::string& line) {
                std::lock_guard guard(lock);
                log.push_back(line);
                if (line.starts_with("rebuild gap")) {
                    rebuildGapsAt.push_back(microphone.size());  // said on the sound's own queue, before it
                }
                if (line.find("the capture follows it") != std::string::npos) {
                    followedAt.push_back(microphone.size());
                }
            },
            {std::move(audio), std::make_shared<SystemClock>(), ThreadQueue::make("test-control"), ThreadQueue::make("test-io")});
        engine->onSystemBuffer = [this](std::span<float> buffer) {
            std::lock_guard guard(lock);
            system.insert(system.end(), buffer.begin(), buffer.end());
            ring.append(buffer);
        };
        engine->onMicBuffer = [this](std::span<float> buffer) {
            std::vector<float> mixed(buffer.begin(), buffer.end());
            std::lock_guard guard(lock);
            microphone.insert(microphone.end(), buffer.begin(), buffer.end());
            ring.mixInto(mixed);
            encoder->encode(mixed);
        };
        return engine;
    }

    /// Waits until the engine's sound arrives and its first stretch is handed over.
    bool waitForSound(AggregateCaptureEngine& engine) {
        return engine.waitForFirstSound(NativeCaptureRecorder::firstSoundTimeout) && waitUntil([this] {
                   std::lock_guard guard(lock);
                   return !microphone.empty();
               });
    }

    /// Records for `seconds` after the first sound; false when the engine did not start.
    bool recordFor(std::shared_ptr<AudioSystem> audio, std::chrono::milliseconds duration) {
        auto engine = makeEngine(std::move(audio));
        if (!engine->start() || !waitForSound(*engine)) {
            return false;
        }
        std::this_thread::sleep_for(duration);
        engine->stop();
        return true;
    }
};

class PulseEngineTest : public ::testing::Test {
protected:
    PulseTestLock serverLock;
    std::shared_ptr<PulseAudioSystem> audio = std::make_shared<PulseAudioSystem>();
};

}  // namespace

TEST_F(PulseEngineTest, ListsTheServersDevicesAndReportsDefaultChanges) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    AudioDevices devices(audio);
    // The test server's devices alone: tests running beside this one make and remove their own.
    const auto serversOwn = [](auto listed) {
        std::erase_if(listed, [](const auto& device) { return isTestsOwnDevice(device.name); });
        return listed;
    };
    const auto microphones = serversOwn(devices.devices(true));
    // The monitors are not microphones; the second is the meeting-detection tests' own.
    ASSERT_EQ(microphones.size(), 2u);
    EXPECT_EQ(microphones[0].name, microphone);
    EXPECT_EQ(microphones[0].description, "Microphone");
    EXPECT_EQ(microphones[1].name, "kavrel_detect_mic");
    EXPECT_EQ(devices.defaultDevice(true)->name, microphone);
    const auto outputs = serversOwn(devices.devices(false));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(AudioDevices::transport(outputs[0]), "virtual");
    EXPECT_EQ(devices.name(speakers), "Speakers");
    EXPECT_TRUE(devices.setDefaultOutputDevice(speakers));
    EXPECT_FALSE(devices.setDefaultOutputDevice("no-such-output"));

    auto queue = ThreadQueue::make("test-events");
    std::promise<void> changed;
    std::atomic<bool> seen = false;
    auto subscription = audio->subscribe(queue, [&](AudioSystemEvent event) {
        if (event == AudioSystemEvent::defaultOutputChanged && !seen.exchange(true)) {
            changed.set_value();
        }
    });
    ASSERT_TRUE(devices.setDefaultOutputDevice(microphoneFeed));
    EXPECT_EQ(changed.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(devices.setDefaultOutputDevice(speakers));
    // PipeWire makes it the default a moment after it said yes.
    EXPECT_TRUE(waitUntil([&] {
        const auto output = devices.defaultDevice(false);
        return output && output->name == speakers;
    }));
}

namespace {

/// A PulseAudio daemon of a test's own, on a socket of its own, that the test may kill and start
/// again (the test command's server stays up for the tests after).
class OwnSoundServer {
public:
    OwnSoundServer() {
        std::ofstream(folder_.path() / "default.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket() << "\n"
            << "load-module module-null-sink sink_name=own_speakers\n";
    }
    ~OwnSoundServer() { kill(); }

    std::string address() const { return "unix:" + socket(); }
    /// Starts it and waits until it answers.
    bool start() {
        const std::string folder = folder_.path().string();
        if (!daemon_.start({"pulseaudio", "-n", "-F", folder + "/default.pa", "--daemonize=no", "--exit-idle-time=-1",
                            "--use-pid-file=no", "--log-target=file:" + folder + "/log"},
                           // Off the session bus, where the test command's own server holds
                           // PulseAudio's name (a second daemon there would not start).
                           {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "DBUS_SESSION_BUS_ADDRESS="})) {
            return false;
        }
        return waitUntil([this] { return pactl("info"); }, 20);
    }
    /// Gone at once, as a crashed server is.
    void kill() {
        if (daemon_.pid() > 0) {
            ::kill(daemon_.pid(), SIGKILL);
        }
        daemon_.stop();
    }
    bool pactl(const std::string& arguments) const { return audiotest::pactl("--server=" + address() + " " + arguments); }

private:
    std::string socket() const { return (folder_.path() / "native").string(); }

    test::TemporaryFolder folder_;
    test::ChildProcess daemon_;
};

}  // namespace

// A server that restarts (an update, a crash) drops every client. While anyone listens for its
// events (the device list, meeting detection), the connection is made again once it answers, and
// its events flow again without any other call.
TEST_F(PulseEngineTest, EventsComeBackAfterTheServerRestarts) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    OwnSoundServer server;
    ASSERT_TRUE(server.start());
    auto own = std::make_shared<PulseAudioSystem>("KavreyTest", server.address());
    auto queue = ThreadQueue::make("test-events");
    std::atomic<int> devicesChanged = 0;
    auto subscription = own->subscribe(queue, [&](AudioSystemEvent event) {
        if (event == AudioSystemEvent::devicesChanged) ++devicesChanged;
    });
    ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=own_first"));
    ASSERT_TRUE(waitUntil([&] { return devicesChanged > 0; }));

    server.kill();
    ASSERT_TRUE(server.start());
    // Said once connected again: what the server has may differ from before.
    const int before = devicesChanged;
    ASSERT_TRUE(waitUntil([&] { return devicesChanged > before; }, 20));
    // And the events of the new server come in.
    const int reconnected = devicesChanged;
    ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=own_second"));
    EXPECT_TRUE(waitUntil([&] { return devicesChanged > reconnected; }));
    subscription.reset();
}

TEST_F(PulseEngineTest, CapturesMicrophoneAndSystemSoundApartAndEncodesTheirMix) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    TonePlayer far(speakers, 440, 0.4);
    TonePlayer near(microphoneFeed, 1000, 0.3, 1);
    ASSERT_TRUE(far.started() && near.started());
    ASSERT_TRUE(waitForPlayback(2));

    EngineRecording recording;
    auto engine = recording.makeEngine(audio);
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(recording.waitForSound(*engine));
    std::this_thread::sleep_for(1500ms);
    engine->stop();
    recording.encoder->flush();

    // The last second of what was delivered, and the same samples in the mix. The decoded mix
    // starts with the encoder's priming frame and ends in the padding of its last frame: the
    // newest samples of the decoded stream are not the newest samples delivered. On a busy
    // machine a late block of system sound leaves a short gap (in the delivered sound and in
    // the mix alike): the median over 100 ms windows looks past it.
    std::lock_guard guard(recording.lock);
    ASSERT_GT(recording.microphone.size(), 48000u);
    ASSERT_EQ(recording.system.size(), recording.microphone.size());
    const std::size_t start = recording.microphone.size() - 48000;
    const auto mic = std::span<const float>(recording.microphone).subspan(start, 48000);
    const auto sys = std::span<const float>(recording.system).subspan(start, 48000);
    EXPECT_NEAR(typicalToneAmplitude(mic, 1000, 48000), 0.3, 0.03);
    EXPECT_LT(toneAmplitude(mic, 440, 48000), 0.02);
    EXPECT_NEAR(typicalToneAmplitude(sys, 440, 48000), 0.4, 0.04);
    EXPECT_LT(toneAmplitude(sys, 1000, 48000), 0.02);

    const auto decoded = decodeADTS(recording.encoded);
    EXPECT_EQ(decoded.problem, "");
    EXPECT_EQ(decoded.sampleRate, 48000);
    EXPECT_EQ(decoded.channels, 1);
    constexpr std::size_t encoderPriming = 1024;
    ASSERT_GE(decoded.samples.size(), recording.microphone.size() + encoderPriming);
    const auto mixed = std::span<const float>(decoded.samples).subspan(start + encoderPriming, 48000);
    EXPECT_NEAR(typicalToneAmplitude(mixed, 1000, 48000), 0.3, 0.05);
    EXPECT_NEAR(typicalToneAmplitude(mixed, 440, 48000), 0.4, 0.05);
    EXPECT_EQ(std::count(recording.log.begin(), recording.log.end(), "aggregate capture started"), 1);
}

TEST_F(PulseEngineTest, OurOwnPlaybackIsNeverRecordedBack) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    TonePlayer far(speakers, 440, 0.4);
    OwnTonePlayer own(speakers, 700, 0.4);
    ASSERT_TRUE(waitForPlayback(2));

    EngineRecording recording;
    ASSERT_TRUE(recording.recordFor(audio, 1500ms));

    std::lock_guard guard(recording.lock);
    const auto sys = lastSeconds(recording.system, 0.5);
    EXPECT_NEAR(typicalToneAmplitude(sys, 440, 48000), 0.4, 0.05);
    EXPECT_LT(toneAmplitude(sys, 700, 48000), 0.02);
}

// A tone of this program that starts during a recording (the audio test's, played from the
// settings while a meeting is recorded) is not recorded either: a capture that records the
// output whole is replaced at once by one that leaves it out. The other programs' sound goes on
// across that, short of the replacement's start at most.
TEST_F(PulseEngineTest, OurOwnPlaybackStartingDuringARecordingIsLeftOut) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    TonePlayer far(speakers, 440, 0.4);
    ASSERT_TRUE(far.started() && waitForPlayback(1));
    // What the server itself loses of the far side's tone (a starved player on a busy machine),
    // every reader loses.
    const test::TemporaryFolder probeFolder;
    const auto probeFile = probeFolder.path() / "speakers.f32";
    PlainReader probe;
    ASSERT_TRUE(probe.start(std::string(speakers) + ".monitor", probeFile, probeFolder.path() / "parecord.log"));

    EngineRecording recording;
    auto engine = recording.makeEngine(audio);
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(recording.waitForSound(*engine));
    const auto recorded = [&] {
        std::lock_guard guard(recording.lock);
        return recording.system.size();
    };
    ASSERT_TRUE(waitUntil([&] { return recorded() >= 48000; }, 30));
    const std::size_t ownStarted = recorded();
    {
        OwnTonePlayer own(speakers, 700, 0.4);
        // However long a loaded machine takes to leave it out: three seconds on at the least, until
        // the last half second recorded holds none of it, and then a second more.
        const auto leftOut = [&] {
            std::lock_guard guard(recording.lock);
            const std::span<const float> system(recording.system);
            return system.size() >= ownStarted + 3 * 48000 && toneAmplitude(system.last(24000), 700, 48000) < 0.02;
        };
        ASSERT_TRUE(waitUntil(leftOut, 60)) << "the capture went on recording this program's tone";
        const std::size_t leftOutAt = recorded();
        ASSERT_TRUE(waitUntil([&] { return recorded() >= leftOutAt + 48000; }, 60));
    }
    engine->stop();
    ASSERT_TRUE(probe.end()) << "the plain reader of the speakers did not record to the end";

    // In windows of 50 ms, which hold whole cycles of both tones: where ours is heard, and where
    // the far side's is missing.
    constexpr std::size_t window = 2400;
    const auto count = [&](std::span<const float> sound, auto&& counted) {
        std::size_t windows = 0;
        for (std::size_t start = 0; start + window <= sound.size(); start += window) {
            windows += counted(sound.subspan(start, window)) ? 1 : 0;
        }
        return static_cast<double>(windows * window) / 48000;
    };
    const auto ours = [](std::span<const float> part) { return toneAmplitude(part, 700, 48000) > 0.05; };
    const auto farMissing = [](std::span<const float> part) { return toneAmplitude(part, 440, 48000) < 0.2; };
    const auto probed = readRawFloats(probeFile);
    std::lock_guard guard(recording.lock);
    const auto after = std::span<const float>(recording.system).subspan(ownStarted);
    // Heard only until the capture left it out, and never after.
    bool heard = false;
    bool leftOutSince = false;
    std::optional<double> heardAgainAt;
    for (std::size_t start = 0; start + window <= after.size() && !heardAgainAt; start += window) {
        const bool heardNow = ours(after.subspan(start, window));
        if (heardNow && leftOutSince) {
            heardAgainAt = static_cast<double>(start) / 48000;
        }
        heard = heard || heardNow;
        leftOutSince = heard && !heardNow;
    }
    EXPECT_FALSE(heardAgainAt.has_value()) << "heard again " << heardAgainAt.value_or(0) << " s after it started";
    EXPECT_LT(toneAmplitude(lastSeconds(recording.system, 1), 700, 48000), 0.02);
    EXPECT_NEAR(typicalToneAmplitude(lastSeconds(recording.system, 1), 440, 48000), 0.4, 0.05);
    EXPECT_LE(count(after, farMissing), count(probed, farMissing) + 0.3);
    EXPECT_LE(std::count_if(recording.log.begin(), recording.log.end(),
                            [](const std::string& line) { return line.starts_with("aggregate rebuild (this program plays"); }),
              1);
}

// The wall clock, remembering the last time it told. Only the probe reads it, on its own queue, and
// a level is reported right after the reading that let it through: so a level's time is the one
// the probe judged by, however late a loaded machine runs the report.
class TellingClock final : public Clock {
public:
    Date now() const override {
        const Date time = wall_.now();
        told_.store(time.time_since_epoch().count());
        return time;
    }
    std::expected<void, Cancelled> sleep(double seconds) override { return wall_.sleep(seconds); }
    Date lastTold() const { return Date(Date::duration(told_.load())); }

private:
    SystemClock wall_;
    mutable std::atomic<Date::rep> told_{0};
};

TEST_F(PulseEngineTest, LevelProbeReportsTheOtherProgramsLoudness) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    TonePlayer far(speakers, 440, 0.5);
    ASSERT_TRUE(waitForPlayback(1));
    std::mutex lock;
    std::vector<double> levels;
    std::vector<Date> times;
    const auto clock = std::make_shared<TellingClock>();
    SystemAudioLevelProbe probe(
        [&](double level) {
            std::lock_guard guard(lock);
            levels.push_back(level);
            times.push_back(clock->lastTold());
        },
        audio, clock, ThreadQueue::make("test-probe"));
    ASSERT_TRUE(probe.start());
    ASSERT_TRUE(probe.start());  // a second start replaces the first tap
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return levels.size() >= 6;
    }));
    probe.stop();
    std::lock_guard guard(lock);
    ASSERT_GE(levels.size(), 6u);
    EXPECT_NEAR(levels.back(), 0.5 / std::sqrt(2.0), 0.03);
    // At most twelve a second, however the blocks arrive.
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(secondsBetween(times[i - 1], times[i]), SystemAudioLevelProbe::minimumInterval);
    }
}

// Asked for one channel, PulseAudio averages an output's channels and PipeWire sums them at
// −3 dB each. The capture asks for the output's own channels and mixes them itself, so a known
// tone comes out at the same level on both servers.
TEST_F(PulseEngineTest, AStereoToneComesOutAtItsOwnLevelOnEverySoundServer) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    struct Row {
        const char* tone;
        float rightGain;
        double expected;  // the average of the two channels
    };
    for (const Row row : {Row{"the same on both channels", 1.0f, 0.4}, Row{"on the left only", 0.0f, 0.2}}) {
        SCOPED_TRACE(row.tone);
        TonePlayer far(speakers, 440, 0.4, 2, 30, row.rightGain);
        ASSERT_TRUE(waitForPlayback(1));
        EngineRecording recording;
        ASSERT_TRUE(recording.recordFor(audio, 1500ms));
        std::lock_guard guard(recording.lock);
        const double level = typicalToneAmplitude(lastSeconds(recording.system, 0.5), 440, 48000);
        EXPECT_NEAR(20 * std::log10(level / row.expected), 0.0, 0.5) << "level " << level;
    }
}

namespace {

/// How far `apart` frames lie from whole beats, either way.
std::int64_t offTheBeat(std::int64_t apart, std::int64_t beatFrames) {
    return apart - (apart + beatFrames / 2) / beatFrames * beatFrames;
}

/// Whether `at` lies between the two beeps.
bool between(std::size_t at, std::size_t earlier, std::size_t later) { return at > earlier && at <= later; }

/// How far each distance of two beeps in a row lies from whole beats, where that is more than
/// `resolution` frames, leaving out the distances across any of `breaks`.
std::vector<std::int64_t> beatsMissed(const std::vector<std::size_t>& onsets, std::int64_t beatFrames,
                                      std::int64_t resolution, const std::vector<std::size_t>& breaks = {}) {
    std::vector<std::int64_t> missed;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const bool acrossABreak = std::any_of(breaks.begin(), breaks.end(),
                                              [&](std::size_t at) { return between(at, onsets[i - 1], onsets[i]); });
        const std::int64_t off = offTheBeat(static_cast<std::int64_t>(onsets[i] - onsets[i - 1]), beatFrames);
        if (!acrossABreak && std::abs(off) > resolution) missed.push_back(off);
    }
    return missed;
}

}  // namespace

// Each change of the default output rebuilds the capture, and a device nobody else reads takes a
// while to deliver its first sound: the old capture records on until the new one hands over, what
// both recorded is heard once, and any time neither recorded comes out as silence, so every later
// sound lies where the clock says. The microphone hears a beep every second; each beep of the
// recording must lie on that beat, however many changes came before. A capture that follows the
// default output itself (PipeWire's own streams) replaces only its tap: across such a change the
// microphone keeps its beat as within one capture.
TEST_F(PulseEngineTest, RebuildsAfterDeviceChangesKeepTheTimeLineWhole) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    UnreadOutput unread;
    ASSERT_TRUE(unread.ready());
    // (Never the microphone's own feed: a server moves the streams of the default output it
    // leaves, and the beeps would go with them.)
    const std::string outputs[] = {UnreadOutput::name, speakers, UnreadOutput::name, speakers};
    constexpr double beat = 1.0;
    constexpr double beepSeconds = 0.05;
    BeepPlayer beeps(microphoneFeed, beat, beepSeconds, 90);
    ASSERT_TRUE(beeps.started() && waitForPlayback(1));
    AudioDevices devices(audio);
    for (const bool listened : {true, false}) {
        SCOPED_TRACE(listened ? "an output a listener keeps running" : "an output nobody else reads");
        test::ChildProcess listener;
        if (listened) {
            ASSERT_TRUE(listener.start({"parec", std::string("--device=") + UnreadOutput::name + ".monitor",
                                        "--latency-msec=100"}));
        }
        // A plain reader of the microphone: the sound the server itself loses (on PipeWire's
        // server under load, a stretch of a graph quantum or two now and then) every reader loses.
        const test::TemporaryFolder probeFolder;
        const auto probeFile = probeFolder.path() / "microphone.f32";
        PlainReader probe;
        ASSERT_TRUE(probe.start(microphone, probeFile, probeFolder.path() / "parecord.log"));
        EngineRecording recording;
        // A change is done once the new capture took over (its first hand-over says its gap);
        // a change that comes sooner replaces a new capture that has not (a test of its own).
        const auto handOvers = [&] {
            std::lock_guard guard(recording.lock);
            return recording.rebuildGapsAt.size() + recording.followedAt.size();
        };
        auto engine = recording.makeEngine(audio);
        ASSERT_TRUE(engine->start());
        ASSERT_TRUE(recording.waitForSound(*engine));
        for (const std::string& output : outputs) {
            std::this_thread::sleep_for(1500ms);
            const auto handedOver = handOvers();
            ASSERT_TRUE(devices.setDefaultOutputDevice(output));
            ASSERT_TRUE(waitUntil([&] { return handOvers() > handedOver; }, 30));
        }
        std::this_thread::sleep_for(2s);
        engine->stop();
        ASSERT_TRUE(probe.end()) << "the plain reader of the microphone did not record to the end";
        const auto probed = readRawFloats(probeFile);

        std::lock_guard guard(recording.lock);
        const auto onsets = BeepPlayer::onsets(recording.microphone, beepSeconds);
        const auto sharp = BeepPlayer::sharpOnsets(recording.microphone, beepSeconds);
        // From one beep to the next the time is whole beats: within one capture to the onsets'
        // own resolution, and across each change, measured to the sample, within the quarter of a
        // second a change may cost the voice that did not change (a new capture's first block is
        // timed by its first second of arrivals, which a loaded machine delays by up to a tenth
        // of a second and more; the engine's own test holds the place to the frame where the
        // times are known). A beat of a second measures that much either way.
        ASSERT_EQ(recording.rebuildGapsAt.size() + recording.followedAt.size(), std::size(outputs));
        constexpr auto beatFrames = static_cast<std::int64_t>(beat * 48000);
        constexpr auto resolution = static_cast<std::int64_t>(2 * BeepPlayer::onsetWindow);
        std::vector<std::string> gapLines;
        std::copy_if(recording.log.begin(), recording.log.end(), std::back_inserter(gapLines),
                     [](const std::string& line) { return line.starts_with("rebuild gap"); });
        int changes = 0;
        for (std::size_t i = 1; i < onsets.size(); ++i) {
            const bool acrossAChange = std::any_of(recording.rebuildGapsAt.begin(), recording.rebuildGapsAt.end(),
                                                   [&](std::size_t at) { return between(at, onsets[i - 1], onsets[i]); });
            if (acrossAChange) {
                ++changes;
                const double apart = sharp[i] - sharp[i - 1];
                const double off = apart - std::round(apart / static_cast<double>(beatFrames)) * static_cast<double>(beatFrames);
                EXPECT_LE(std::abs(off), 0.25 * 48000)
                    << "across change " << changes << ", " << off / 48.0 << " ms off the beat (" << gapLines[changes - 1] << ")";
            }
        }
        EXPECT_EQ(changes, static_cast<int>(recording.rebuildGapsAt.size()));
        // Within one capture, a beat is missed only where the server lost the microphone's sound
        // for the plain reader too, by as much.
        const auto probeMissed = beatsMissed(BeepPlayer::onsets(probed, beepSeconds), beatFrames, resolution);
        auto unexplained = probeMissed;
        for (const std::int64_t off : beatsMissed(onsets, beatFrames, resolution, recording.rebuildGapsAt)) {
            const auto same = std::find_if(unexplained.begin(), unexplained.end(),
                                           [&](std::int64_t probeOff) { return std::abs(probeOff - off) <= resolution; });
            if (same == unexplained.end()) {
                ADD_FAILURE() << off << " frames off the beat between two beeps of one capture, which the plain reader "
                              << "of the microphone did not lose (it missed " << probeMissed.size() << " beats)";
            } else {
                unexplained.erase(same);
            }
        }
    }
    ASSERT_TRUE(devices.setDefaultOutputDevice(speakers));
    ASSERT_TRUE(waitForDefaultOutput(speakers));
}

namespace {

/// Whether the engine's capture goes through PipeWire's own streams, which follow the default
/// devices themselves: on a PipeWire server, as the layer's switch or its override says.
bool capturesThroughPipeWireStreams() {
    if (pactlOutput("info").find("on PipeWire") == std::string::npos) {
        return false;
    }
    const char* asked = std::getenv("KAVREL_CAPTURE_THROUGH_PIPEWIRE");
    return asked != nullptr && *asked != '\0' ? std::string(asked) != "0" : PulseAudioSystem::captureThroughPipeWireStreams;
}

/// The server's numbers of this process's record streams named `name` ("Source Output #…").
std::set<std::string> ownRecordStreamNumbers(const std::string& name) {
    std::set<std::string> numbers;
    for (const std::string& entry : ownRecordStreamEntries()) {
        if (entry.find("media.name = \"" + name + "\"") != std::string::npos) {
            numbers.insert(entry.substr(0, entry.find('\n')));
        }
    }
    return numbers;
}

/// A stretch of a recording (48 kHz frames) in which a device changed.
struct ChangeStretch {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string change;
};

/// How far off whole beats each distance of two beeps in a row lies that spans `change` (or a
/// part of it): what the voice lost there.
std::vector<std::int64_t> offAcross(const std::vector<std::size_t>& onsets, const ChangeStretch& change,
                                    std::int64_t beatFrames) {
    std::vector<std::int64_t> offs;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        if (change.from <= onsets[i] && change.to > onsets[i - 1]) {
            offs.push_back(offTheBeat(static_cast<std::int64_t>(onsets[i] - onsets[i - 1]), beatFrames));
        }
    }
    return offs;
}

}  // namespace

// A change of the default output moves the computer's sound; one of the default input, a
// microphone plugged in or the only one pulled out and back, or a microphone picked, moves the
// microphone. On a capture that follows the devices itself (PipeWire's own streams), the voice
// whose device did not change records on through each, on the very stream it had: the microphone
// and the speakers each play a beep every half second, and across every change the unchanged
// voice's beeps keep their beat, off by no more than a little (a new stream may shift the graph's
// work for a cycle), unless a plain reader of the same device lost as much (the server under load
// loses a stretch of a quantum or two now and then, for every reader), or the capture lost as much
// of that voice anyway away from the changes. A capture that rebuilds itself at every change
// (the PulseAudio protocol's) hands the rebuild's gap to both voices (at a change of the default
// output the new capture takes over at once, and its first sound's place is reckoned from block
// times): there each change is held to the bound of a rebuild.
TEST_F(PulseEngineTest, ADeviceChangeLeavesTheVoiceThatDidNotChangeWhole) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    UnreadOutput unread;
    ASSERT_TRUE(unread.ready());
    constexpr double beat = 0.5;
    constexpr double beepSeconds = 0.05;
    BeepPlayer nearBeeps(microphoneFeed, beat, beepSeconds, 90);
    BeepPlayer farBeeps(speakers, beat, beepSeconds, 90);
    ASSERT_TRUE(nearBeeps.started() && farBeeps.started() && waitForPlayback(2));
    const test::TemporaryFolder probeFolder;
    PlainReader microphoneProbe;
    PlainReader speakersProbe;
    ASSERT_TRUE(microphoneProbe.start(microphone, probeFolder.path() / "microphone.f32", probeFolder.path() / "microphone.log"));
    ASSERT_TRUE(speakersProbe.start(std::string(speakers) + ".monitor", probeFolder.path() / "speakers.f32",
                                    probeFolder.path() / "speakers.log"));
    AudioDevices devices(audio);
    std::optional<UnpluggableMicrophone> plugged;

    EngineRecording recording;
    auto engine = recording.makeEngine(audio);
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(recording.waitForSound(*engine));
    const auto recorded = [&] {
        std::lock_guard guard(recording.lock);
        return std::min(recording.microphone.size(), recording.system.size());
    };
    const auto takenUp = [&] {
        std::lock_guard guard(recording.lock);
        return std::count_if(recording.log.begin(), recording.log.end(), [](const std::string& line) {
            return line.starts_with("rebuild gap") || line.find("the capture follows it") != std::string::npos ||
                   line.find("the capture replaces the microphone's stream alone") != std::string::npos;
        });
    };
    // A few beats of both voices before the first change.
    ASSERT_TRUE(waitUntil([&] { return recorded() >= 2 * 48000; }, 30));

    struct Row {
        const char* change;
        bool microphoneKept;  // else the computer's sound
        std::function<bool()> make;
    };
    const Row rows[] = {
        {"the default output to another", true, [&] { return devices.setDefaultOutputDevice(UnreadOutput::name); }},
        {"the default output back", true, [&] { return devices.setDefaultOutputDevice(speakers); }},
        {"a microphone plugged in, the default input", false,
         [&] {
             plugged.emplace();  // plugged in as it is made
             return pactlOutput("info").find(std::string("Default Source: ") + UnpluggableMicrophone::name + "\n") !=
                    std::string::npos;
         }},
        {"the only real default input pulled out", false, [&] { return plugged->unplug(); }},
        {"that microphone plugged in again", false, [&] { return plugged->plugIn(); }},
        {"a microphone picked", false, [&] { return engine->switchMicrophone(microphone).has_value(); }},
    };
    const bool follows = capturesThroughPipeWireStreams();
    std::vector<ChangeStretch> microphoneKept;
    std::vector<ChangeStretch> computerKept;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        const std::string keptStream = row.microphoneKept ? "Kavrey microphone" : AggregateCaptureEngine::tapName;
        const auto keptBefore = ownRecordStreamNumbers(keptStream);
        const std::size_t before = recorded();
        const auto changes = takenUp();
        ASSERT_TRUE(row.make());
        // Taken up (rebuilt, or followed by the capture), then a few beats more before the next.
        ASSERT_TRUE(waitUntil([&] { return takenUp() > changes; }, 30));
        const std::size_t after = recorded();
        (row.microphoneKept ? microphoneKept : computerKept).push_back({before, after, row.change});
        ASSERT_TRUE(waitUntil([&] { return recorded() >= after + 2 * 48000; }, 30));
        if (follows && !keptBefore.empty()) {
            // The unchanged voice's stream is the very one it had.
            EXPECT_EQ(ownRecordStreamNumbers(keptStream), keptBefore) << keptStream;
        }
    }
    engine->stop();
    ASSERT_TRUE(microphoneProbe.end() && speakersProbe.end()) << "a plain reader did not record to the end";

    constexpr auto beatFrames = static_cast<std::int64_t>(beat * 48000);
    constexpr auto resolution = static_cast<std::int64_t>(2 * BeepPlayer::onsetWindow);
    // What the capture may lose of the unchanged voice at a change of its own doing; and what a
    // rebuild of the whole capture may (its gap, which goes into both voices).
    constexpr std::int64_t little = 48000 / 20;
    constexpr std::int64_t rebuildBound = 48000 / 4;
    std::lock_guard guard(recording.lock);
    for (const bool microphoneVoice : {true, false}) {
        const auto& voice = microphoneVoice ? recording.microphone : recording.system;
        const auto probed = readRawFloats(probeFolder.path() / (microphoneVoice ? "microphone.f32" : "speakers.f32"));
        const auto probeMissed = beatsMissed(BeepPlayer::onsets(probed, beepSeconds), beatFrames, resolution);
        const auto onsets = BeepPlayer::onsets(voice, beepSeconds);
        // Away from every change: what the capture's streams lose of this voice anyway (on a
        // loaded machine the graph path's streams miss a few cycles now and then). At a change
        // two such losses may meet; a change must cost no more than that.
        std::int64_t anyway = 0;
        for (std::size_t i = 1; i < onsets.size(); ++i) {
            const auto spans = [&](const ChangeStretch& change) { return change.from <= onsets[i] && change.to > onsets[i - 1]; };
            const bool nearAChange = std::any_of(microphoneKept.begin(), microphoneKept.end(), spans) ||
                                     std::any_of(computerKept.begin(), computerKept.end(), spans);
            if (!nearAChange) {
                anyway = std::max(anyway, std::abs(offTheBeat(static_cast<std::int64_t>(onsets[i] - onsets[i - 1]), beatFrames)));
            }
        }
        const std::int64_t bound = std::max(follows ? little : rebuildBound, 2 * anyway + resolution);
        for (const ChangeStretch& change : microphoneVoice ? microphoneKept : computerKept) {
            SCOPED_TRACE(change.change);
            const auto offs = offAcross(onsets, change, beatFrames);
            EXPECT_FALSE(offs.empty()) << "no beep of the unchanged voice on either side of the change";
            for (const std::int64_t off : offs) {
                const bool readerLostAsMuch = std::any_of(probeMissed.begin(), probeMissed.end(), [&](std::int64_t probeOff) {
                    return std::abs(probeOff - off) <= resolution;
                });
                EXPECT_TRUE(std::abs(off) <= bound || readerLostAsMuch)
                    << (microphoneVoice ? "the microphone" : "the computer's sound") << " lost " << off / 48.0
                    << " ms, which no plain reader of its device lost (" << anyway / 48.0
                    << " ms at most away from the changes)";
            }
        }
    }
}
