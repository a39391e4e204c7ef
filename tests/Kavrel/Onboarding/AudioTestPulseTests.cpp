// The audio test against the real PulseAudio test server of the test command.

#include "Kavrel/Features/Onboarding/AudioTestController.hpp"
#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace kavrel;
using namespace kavrel::audiotest;

namespace {

class AudioTestPulseTest : public ::testing::Test {
protected:
    // Every controller gets new queues and a new clock but the fixture's one audio system, so a
    // test can record or play through the same system that its controller measures.
    AudioTestController::Services services() {
        AudioTestController::Services services;
        services.audio = audio;
        services.main = MainThreadQueue::make();
        services.engine = ThreadQueue::make("test-engine");
        services.delivery = nullptr;  // as the application measures: on the sound server's thread
        services.clock = std::make_shared<MonotonicClock>();
        return services;
    }

    // Members are built in this order and destroyed in reverse, so the lock is taken before the
    // audio system exists and is let go after the fixture has dropped it.
    PulseTestLock serverLock;
    std::shared_ptr<PulseAudioSystem> audio = std::make_shared<PulseAudioSystem>();
};

/// What a source records, channel 0 only, from the moment it is made.
class SourceRecording {
public:
    // The callback holds a pointer to this object and appends from the recording side, so the
    // object must stay where it is while the capture runs. If opening fails, capture_ stays null,
    // which started() reports.
    SourceRecording(AudioSystem& audio, const std::string& source) {
        CaptureRequest request;
        request.microphone = source;
        request.sampleRate = 48000;
        auto capture = audio.openCapture(request, ThreadQueue::make("test-record"), [this](std::span<const AudioBlock> blocks) {
            const AudioBlock& block = blocks.front();
            std::lock_guard guard(lock_);
            for (int frame = 0; frame < block.frames; ++frame) {
                // Samples are interleaved by channel: in a stereo block, frame 3 of channel 0 is
                // at index 6.
                samples_.push_back(block.samples[frame * block.channels]);
            }
        });
        if (capture) capture_ = std::move(*capture);
    }
    // The stop comes before the members are destroyed, because the callback uses lock_ and
    // samples_.
    ~SourceRecording() {
        if (capture_) capture_->stop();
    }
    bool started() const { return capture_ != nullptr; }
    // Returns a copy made under the lock, so a test can analyse it while the recording goes on
    // growing.
    std::vector<float> samples() const {
        std::lock_guard guard(lock_);
        return samples_;
    }

private:
    mutable std::mutex lock_;
    std::vector<float> samples_;
    std::unique_ptr<AudioCapture> capture_;
};

/// The strongest `frequency` component in any 100 ms window.
double loudestWindow(const std::vector<float>& samples, double frequency) {
    double loudest = 0;
    // At 48000 samples a second a window is 4800 samples, and each starts halfway into the one
    // before. With 9600 samples the starts are 0, 2400 and 4800; with fewer than 4800 there is no
    // window and the result is 0.
    for (std::size_t start = 0; start + 4800 <= samples.size(); start += 2400) {
        loudest = std::max(loudest, toneAmplitude(std::span(samples).subspan(start, 4800), frequency, 48000));
    }
    return loudest;
}

TEST_F(AudioTestPulseTest, AToneIntoTheMicrophoneShowsALevelThatTheStopClears) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    TonePlayer voice(microphoneFeed, 440, 0.3, 1);
    ASSERT_TRUE(voice.started());
    ASSERT_TRUE(waitForPlayback(1));

    AudioTestController controller(services(), nullptr);
    controller.startMicMonitor(microphone);
    QTRY_VERIFY_WITH_TIMEOUT(controller.micLevel() > 0.9, 10000);  // rms 0.21 × 12, capped
    EXPECT_TRUE(controller.micActive());
    controller.stopMicMonitor();
    // Read straight after the stop with no wait, so stopMicMonitor() itself must clear the level,
    // not a later event.
    EXPECT_EQ(controller.micLevel(), 0.0);
    EXPECT_FALSE(controller.micActive());
}

TEST_F(AudioTestPulseTest, TheTestToneReachesTheSpeakersButOnlyOtherProgramsCountAsComputerSound) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    SourceRecording speakersMonitor(*audio, std::string(speakers) + ".monitor");
    ASSERT_TRUE(speakersMonitor.started());
    // A fresh server starts the monitor only after a moment: a tone played before would be missed.
    QTRY_VERIFY_WITH_TIMEOUT(speakersMonitor.samples().size() >= 4800, 10000);

    AudioTestController controller(services(), nullptr);
    double loudestDuringOwnTone = 0;
    // Keeps the highest level signalled while the controller plays its own tone; levels outside
    // that time don't count.
    QObject::connect(&controller, &AudioTestController::systemLevelChanged, [&](double level) {
        if (controller.playingTestSound()) loudestDuringOwnTone = std::max(loudestDuringOwnTone, level);
    });
    controller.startSystemProbe(false);
    QTRY_VERIFY_WITH_TIMEOUT(controller.systemProbeActive(), 10000);

    controller.playTestTone();
    // The flag must be up as soon as playTestTone() returns. Otherwise the next wait, for the flag
    // to drop, could pass before the tone had begun.
    EXPECT_TRUE(controller.playingTestSound());
    QTRY_VERIFY_WITH_TIMEOUT(!controller.playingTestSound(), 10000);
    // Proves that the tone was really heard at the speakers, without which the low level checked
    // next would mean nothing.
    QTRY_VERIFY_WITH_TIMEOUT(loudestWindow(speakersMonitor.samples(), 440) > 0.2, 10000);
    EXPECT_LT(loudestDuringOwnTone, 0.1);

    // The same 440 Hz that was looked for in the controller's tone, so what raises the level now
    // is who plays it and not its pitch.
    TonePlayer otherProgram(speakers, 440, 0.3);
    ASSERT_TRUE(otherProgram.started());
    QTRY_VERIFY_WITH_TIMEOUT(controller.systemLevel() > 0.9, 10000);
    controller.stopSystemProbe();
}

}  // namespace
