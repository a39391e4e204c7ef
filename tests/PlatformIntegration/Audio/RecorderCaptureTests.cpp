#include "KavrelCore/Support/CoreLogger.hpp"
#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChunkCollectingBackend.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

using namespace kavrel;
using namespace kavrel::audiotest;
using namespace std::chrono_literals;

namespace {

/// Record streams this process has open on the server.
int ownRecordStreams() {
    const std::string command = "pactl list source-outputs 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 4096> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        text += buffer.data();
    }
    const std::string needle = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

/// The audio errors a recorder reports, counted by code. What it counts outlives this object, as
/// a recorder may report after the test let go of it.
class ReportedAudioErrors {
public:
    explicit ReportedAudioErrors(NativeCaptureRecorder& recorder) {
        RecorderEventHandlers handlers;
        handlers.onAudioError = [codes = codes_](const AudioErrorEvent& error) {
            std::lock_guard guard(codes->lock);
            codes->list.push_back(error.code);
        };
        recorder.setEventHandlers(handlers);
    }

    long count(const std::string& code) const {
        std::lock_guard guard(codes_->lock);
        return std::count(codes_->list.begin(), codes_->list.end(), code);
    }

private:
    struct Codes {
        std::mutex lock;
        std::vector<std::string> list;
    };
    std::shared_ptr<Codes> codes_ = std::make_shared<Codes>();
};

/// The computer's sound level a recorder last reported. What it keeps outlives this object, as a
/// recorder may report after the test let go of it.
class ReportedSystemLevel {
public:
    explicit ReportedSystemLevel(NativeCaptureRecorder& recorder) {
        RecorderEventHandlers handlers;
        handlers.onLevel = [level = level_, loud = loud_](double, double system) {
            level->store(system);
            if (system > 0.5) ++*loud;
        };
        recorder.setEventHandlers(handlers);
    }

    double last() const { return level_->load(); }
    /// How many reports so far gave the computer's sound above 0.5.
    long loudReports() const { return loud_->load(); }

private:
    std::shared_ptr<std::atomic<double>> level_ = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<std::atomic<long>> loud_ = std::make_shared<std::atomic<long>>(0);
};

class PulseRecorderTest : public ::testing::Test {
protected:
    std::shared_ptr<NativeCaptureRecorder> makeRecorder(bool tapDisabled) {
        auto clock = std::make_shared<SystemClock>();
        auto environment = NativeCaptureRecorder::Environment::live(audio, clock);
        environment.audioTapDisabled = [tapDisabled] { return tapDisabled; };
        logger = std::make_shared<CoreLogger>(clock, 10000);
        return NativeCaptureRecorder::make(backend->worker, logger, environment);
    }

    int logged(const std::string& text) const {
        const auto entries = logger->allEntries();
        return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                              [&](const LogEntry& entry) { return entry.message == text; }));
    }

    std::vector<std::uint8_t> stream(std::vector<std::int64_t>& sequences) {
        std::vector<std::uint8_t> all;
        for (const auto& chunk : backend->chunks()) {
            sequences.push_back(chunk.sequence);
            all.insert(all.end(), chunk.data.begin(), chunk.data.end());
        }
        return all;
    }

    PulseTestLock serverLock;
    std::shared_ptr<PulseAudioSystem> audio = std::make_shared<PulseAudioSystem>();
    std::unique_ptr<ChunkCollectingBackend> backend;
    std::shared_ptr<CoreLogger> logger;
};

}  // namespace

TEST_F(PulseRecorderTest, RecordsBothSidesAcrossAPauseWithNothingLeftOpen) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    for (const bool tapDisabled : {false, true}) {
        SCOPED_TRACE(tapDisabled ? "fallback path" : "aggregate path");
        backend = std::make_unique<ChunkCollectingBackend>(std::make_shared<SystemClock>(), "rec-live");
        std::optional<TonePlayer> far(std::in_place, speakers, 440, 0.4);
        TonePlayer near(microphoneFeed, 1000, 0.3, 1);
        ASSERT_TRUE(waitForPlayback(2));
        auto recorder = makeRecorder(tapDisabled);
        const ReportedSystemLevel systemLevel(*recorder);

        StartRecordingInput input;
        input.recordingId = "rec-live";
        input.systemAudioMode = SystemAudioMode::system;
        ASSERT_TRUE(recorder->start(input));
        EXPECT_EQ(recorder->diagnosticsSnapshot()["engine"], tapDisabled ? "AVAudioEngine+SCStream" : "AggregateTap");
        ASSERT_TRUE(waitUntil([&] { return systemLevel.last() > 0.5; }, 20));
        std::this_thread::sleep_for(2500ms);
        // The far side falls silent before the pause, so that its sound after the resume shows
        // when the new capture of the computer's sound delivers: on a loaded machine a stream
        // can take seconds to start.
        far.reset();
        ASSERT_TRUE(waitUntil([&] { return systemLevel.last() < 0.05; }, 20));
        ASSERT_TRUE(recorder->pause());
        EXPECT_EQ(ownRecordStreams(), 0);
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(recorder->resume());
        EXPECT_GT(ownRecordStreams(), 0);
        far.emplace(speakers, 440, 0.4);
        ASSERT_TRUE(waitUntil([&] { return systemLevel.last() > 0.5; }, 20));
        std::this_thread::sleep_for(2500ms);
        const auto last = recorder->stop();
        ASSERT_TRUE(last);
        EXPECT_EQ(ownRecordStreams(), 0);

        std::vector<std::int64_t> sequences;
        const auto bytes = stream(sequences);
        ASSERT_FALSE(sequences.empty());
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            EXPECT_EQ(sequences[i], static_cast<std::int64_t>(i + 1));
        }
        EXPECT_EQ(*last, sequences.back());
        const auto decoded = decodeADTS(bytes);
        EXPECT_EQ(decoded.problem, "");
        EXPECT_EQ(decoded.sampleRate, 48000);
        EXPECT_EQ(decoded.channels, 1);
        EXPECT_GT(decoded.samples.size(), 4u * 48000);
        // A second well inside the second half (the system sound may trail the microphone a little).
        const auto tail = lastSeconds(decoded.samples, 1.5).first(48000);
        EXPECT_NEAR(typicalToneAmplitude(tail, 1000, 48000), 0.3, 0.05);
        if (tapDisabled) {
            // The fallback path mixes the system sound in by arrival only: when the microphone's
            // blocks come first now and then, a few system blocks land later or not at all.
            EXPECT_GT(typicalToneAmplitude(tail, 440, 48000), 0.25);
            EXPECT_LT(typicalToneAmplitude(tail, 440, 48000), 0.46);
        } else {
            EXPECT_NEAR(typicalToneAmplitude(tail, 440, 48000), 0.4, 0.06);
        }
    }
}

// A microphone picked during a recording goes as a change of the default input does: the capture
// records on with the microphone it had until the new one delivers, so the computer's sound never
// stops. A device may hand over at once a backlog of sound from before the switch (PulseAudio's
// null source does): the capture before recorded that time already, so it is left out.
TEST_F(PulseRecorderTest, AMicrophoneSwitchKeepsTheComputersSoundGoing) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    backend = std::make_unique<ChunkCollectingBackend>(std::make_shared<SystemClock>(), "rec-switch");
    TonePlayer far(speakers, 440, 0.4);
    ASSERT_TRUE(waitForPlayback(1));
    const SecondMicrophone second;
    ASSERT_TRUE(second.ready());
    auto recorder = makeRecorder(false);
    const ReportedSystemLevel systemLevel(*recorder);

    StartRecordingInput input;
    input.recordingId = "rec-switch";
    input.systemAudioMode = SystemAudioMode::system;
    input.microphoneDeviceId = microphone;
    ASSERT_TRUE(recorder->start(input));
    ASSERT_TRUE(waitUntil([&] { return systemLevel.last() > 0.5; }, 20));
    std::this_thread::sleep_for(2000ms);
    ASSERT_TRUE(recorder->switchMicrophone(SecondMicrophone::name));
    EXPECT_EQ(logged(std::string("[tap] microphone switched in the running capture (mic=") + SecondMicrophone::name + ")"), 1);
    // The old capture's streams are gone: the server holds the new one's alone.
    const std::multiset<std::string> capturing{"Kavrey microphone", AggregateCaptureEngine::tapName};
    EXPECT_TRUE(waitUntil([&] { return ownRecordStreamNames() == capturing; }, 15));
    // The new capture's sound in, and a while of it recorded.
    const long before = systemLevel.loudReports();
    ASSERT_TRUE(waitUntil([&] { return systemLevel.loudReports() >= before + 10; }, 20));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(recorder->stop());
    EXPECT_TRUE(waitUntil([&] { return ownRecordStreamNames().empty(); }, 15));

    std::vector<std::int64_t> sequences;
    const auto decoded = decodeADTS(stream(sequences));
    ASSERT_EQ(decoded.problem, "");
    // The longest stretch without the computer's sound, from its first arrival to the encoder's
    // last frame, in 50 ms windows.
    const std::span<const float> samples(decoded.samples);
    constexpr std::size_t window = 2400;
    double longestGap = 0;
    double gap = 0;
    bool heard = false;
    for (std::size_t at = 0; at + window <= samples.size() - std::min(samples.size(), std::size_t{4800}); at += window) {
        const bool loud = toneAmplitude(samples.subspan(at, window), 440, 48000) > 0.2;
        heard = heard || loud;
        gap = loud || !heard ? 0 : gap + 0.05;
        longestGap = std::max(longestGap, gap);
    }
    EXPECT_TRUE(heard);
    // Nothing lost for the new microphone's start-up: at most what a loaded machine's timing of
    // the hand-over may cut (tens of milliseconds, across up to three windows).
    EXPECT_LE(longestGap, 0.15 + 1e-9) << "the computer's sound stopped that long at the switch";
}

// When the last input goes, both servers make a monitor of an output their default input. The
// recording must not take that for the microphone: it records the computer's sound alone, says
// the microphone is missing, and takes the microphone up again when it is back.
TEST_F(PulseRecorderTest, LosingTheOnlyInputNeverRecordsTheSpeakersAsTheMicrophone) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    for (const bool tapDisabled : {false, true}) {
        SCOPED_TRACE(tapDisabled ? "fallback path" : "aggregate path");
        backend = std::make_unique<ChunkCollectingBackend>(std::make_shared<SystemClock>(), "rec-unplugged");
        TonePlayer far(speakers, 440, 0.4);
        TonePlayer near(microphoneFeed, 1000, 0.3, 1);
        ASSERT_TRUE(waitForPlayback(2));
        auto recorder = makeRecorder(tapDisabled);
        const ReportedAudioErrors errors(*recorder);
        const auto missingReported = [&] { return errors.count("NO_MICROPHONE_INPUT"); };

        UnpluggableMicrophone only;
        StartRecordingInput input;
        input.recordingId = "rec-unplugged";
        input.systemAudioMode = SystemAudioMode::system;
        ASSERT_TRUE(recorder->start(input));
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(only.unplug());
        ASSERT_TRUE(waitUntil([&] { return missingReported() > 0; }));
        // Three seconds without a microphone: no microphone stream on a monitor, ever.
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_EQ(ownStreamsOnAMonitor(*audio, "Kavrey microphone"), 0);
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(only.plugIn());
        // Taken up again; on the aggregate path after a rebuild, and on the test server an
        // output's monitor takes most of a second to deliver after one.
        std::this_thread::sleep_for(4s);
        // Then the recording holds its microphone and one stream of the computer's sound: the
        // clock it kept while the microphone was missing is let go.
        const std::multiset<std::string> capturing{"Kavrey microphone", tapDisabled ? "Kavrey system audio"
                                                                                   : AggregateCaptureEngine::tapName};
        EXPECT_TRUE(waitUntil([&] { return ownRecordStreamNames() == capturing; }, 15));
        ASSERT_TRUE(recorder->stop());
        EXPECT_EQ(missingReported(), 1);

        std::vector<std::int64_t> sequences;
        const auto decoded = decodeADTS(stream(sequences));
        ASSERT_EQ(decoded.problem, "");
        ASSERT_GT(decoded.samples.size(), 9u * 48000);
        // Where the microphone was missing (unplugged at 2 s, back after 6 s; the aggregate path
        // rebuilds for about a second after each change), the far side alone at its own level:
        // not the near side, and not the speakers twice.
        const auto missing = std::span<const float>(decoded.samples).subspan(4 * 48000 + 24000, 48000);
        EXPECT_LT(typicalToneAmplitude(missing, 1000, 48000), 0.02);
        EXPECT_NEAR(typicalToneAmplitude(missing, 440, 48000), 0.4, 0.08);
        // At the end both sides again, over two seconds before the last half: a loaded machine
        // leaves a hole of a 100-ms window or two in the computer's sound now and then (on the
        // fallback path by arrival), which moves a half second's typical level but not theirs.
        const auto tail = lastSeconds(decoded.samples, 2.5).first(2 * 48000);
        EXPECT_NEAR(typicalToneAmplitude(tail, 1000, 48000), 0.3, 0.05);
        EXPECT_NEAR(typicalToneAmplitude(tail, 440, 48000), 0.4, 0.06);
    }
}

// A suspended microphone is still there: it delivers nothing, and that is silence, not a missing
// microphone. The computer's sound goes on meanwhile, and the microphone is heard again when it
// is resumed. (It suspends a microphone of its own: see OwnMicrophone.)
TEST_F(PulseRecorderTest, ASuspendedMicrophoneIsSilenceNotMissing) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    backend = std::make_unique<ChunkCollectingBackend>(std::make_shared<SystemClock>(), "rec-suspended");
    TonePlayer far(speakers, 440, 0.4);
    TonePlayer near(microphoneFeed, 1000, 0.3, 1);
    ASSERT_TRUE(waitForPlayback(2));
    const OwnMicrophone own;
    ASSERT_TRUE(own.ready());
    auto recorder = makeRecorder(false);
    const ReportedAudioErrors errors(*recorder);
    StartRecordingInput input;
    input.recordingId = "rec-suspended";
    input.systemAudioMode = SystemAudioMode::system;
    input.microphoneDeviceId = OwnMicrophone::name;
    ASSERT_TRUE(recorder->start(input));
    std::this_thread::sleep_for(2s);
    const auto suspendedAt = backend->chunks().size();
    ASSERT_TRUE(pactl(std::string("suspend-source ") + OwnMicrophone::name + " 1"));
    // Longer than the microphone may stay quiet before the computer's sound paces the recording,
    // and than a missing one takes to be reported.
    std::this_thread::sleep_for(5s);
    // PipeWire's server answers the request but keeps the source's sound flowing (it lists it as
    // idle, not suspended): there the microphone is simply heard on.
    bool stopped = false;
    std::istringstream sources(pactlOutput("list short sources"));
    for (std::string line; std::getline(sources, line);) {
        stopped = stopped || (line.find(std::string("\t") + OwnMicrophone::name + "\t") != std::string::npos &&
                              line.find("SUSPENDED") != std::string::npos);
    }
    ASSERT_TRUE(pactl(std::string("suspend-source ") + OwnMicrophone::name + " 0"));
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(recorder->stop());
    EXPECT_EQ(errors.count("NO_MICROPHONE_INPUT"), 0);
    EXPECT_GT(backend->chunks().size(), suspendedAt);

    std::vector<std::int64_t> sequences;
    const auto decoded = decodeADTS(stream(sequences));
    ASSERT_EQ(decoded.problem, "");
    ASSERT_GT(decoded.samples.size(), 8u * 48000);
    // The last of the suspension (the microphone silent, the computer's sound paces), then both
    // sides again at the end.
    const auto suspended = std::span<const float>(decoded.samples).subspan(5 * 48000, 48000);
    if (stopped) {
        EXPECT_LT(typicalToneAmplitude(suspended, 1000, 48000), 0.02);
    }
    EXPECT_NEAR(typicalToneAmplitude(suspended, 440, 48000), 0.4, 0.08);
    const auto tail = lastSeconds(decoded.samples, 1.0).first(24000);
    EXPECT_NEAR(typicalToneAmplitude(tail, 1000, 48000), 0.3, 0.05);
    EXPECT_NEAR(typicalToneAmplitude(tail, 440, 48000), 0.4, 0.06);
}

// Every change of the default output or input rebuilds the capture, or, on a capture that follows
// the devices itself, replaces the stream of the voice that changed; either way the server is
// told of a new stream before the old one is let go: after any run of changes the recording holds
// exactly its microphone and its tap on the server, and nothing once it stops.
TEST_F(PulseRecorderTest, DeviceChangesLeaveNoRecordStreamBehind) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    backend = std::make_unique<ChunkCollectingBackend>(std::make_shared<SystemClock>(), "rec-changes");
    TonePlayer far(speakers, 440, 0.4);
    TonePlayer near(microphoneFeed, 1000, 0.3, 1);
    ASSERT_TRUE(waitForPlayback(2));
    AudioDevices devices(audio);
    auto recorder = makeRecorder(false);
    StartRecordingInput input;
    input.recordingId = "rec-changes";
    input.systemAudioMode = SystemAudioMode::system;
    ASSERT_TRUE(recorder->start(input));

    const std::multiset<std::string> capturing{"Kavrey microphone", AggregateCaptureEngine::tapName};
    const auto holdsExactly = [&](const std::multiset<std::string>& wanted) {
        // A change under way opens and closes streams for a moment; a stream left behind stays.
        return waitUntil([&] { return ownRecordStreamNames() == wanted; }, 15);
    };
    // A change is taken up once the capture was rebuilt, or its changed voice's stream replaced.
    const auto changesTakenUp = [&] {
        return logged("[tap] aggregate rebuilt — waiting for buffers") +
               logged("[tap] default output changed — the capture follows it, the microphone records on") +
               logged("[tap] default input changed — the capture follows it, the computer's sound records on");
    };
    const auto rebuilt = [&](int before) { return waitUntil([&] { return changesTakenUp() > before; }, 15); };
    EXPECT_TRUE(holdsExactly(capturing));
    for (const char* output : {microphoneFeed, speakers, microphoneFeed}) {
        SCOPED_TRACE(output);
        const int before = changesTakenUp();
        ASSERT_TRUE(devices.setDefaultOutputDevice(output));
        ASSERT_TRUE(rebuilt(before));
        EXPECT_TRUE(holdsExactly(capturing));
    }
    int before = changesTakenUp();
    {
        // A microphone plugged in becomes the default input; then the first one is chosen again.
        UnpluggableMicrophone second;
        ASSERT_TRUE(rebuilt(before));
        EXPECT_TRUE(holdsExactly(capturing));
        before = changesTakenUp();
        ASSERT_TRUE(pactl(std::string("set-default-source ") + microphone));
        ASSERT_TRUE(rebuilt(before));
        EXPECT_TRUE(holdsExactly(capturing));
        ASSERT_TRUE(recorder->stop());
        EXPECT_TRUE(holdsExactly({}));
    }
    ASSERT_TRUE(devices.setDefaultOutputDevice(speakers));
    ASSERT_TRUE(waitForDefaultOutput(speakers));
    EXPECT_TRUE(holdsExactly({}));
}
