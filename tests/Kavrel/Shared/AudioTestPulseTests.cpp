// The audio test against the real PulseAudio test server of the test command.

#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/HangGuard.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace kavrel;
using namespace kavrel::audiotest;

namespace {

class AudioTestPulseTest : public ::testing::Test {
protected:
    AudioTestController::Services services() {
        AudioTestController::Services services;
        services.audio = audio;
        services.main = MainThreadQueue::make();
        services.engine = ThreadQueue::make("test-engine");
        services.delivery = nullptr;  // as the application measures: on the sound server's thread
        services.clock = std::make_shared<MonotonicClock>();
        return services;
    }

    // Declared before the audio system, so it is taken first and released last: the fixture makes
    // and drops its audio system while the lock is held.
    PulseTestLock serverLock;
    std::shared_ptr<PulseAudioSystem> audio = std::make_shared<PulseAudioSystem>();
};

/// What a source records (mono, 48 kHz), from the moment it is made: a plain record stream of
/// this test's own, since the app's audio layer never records a monitor as a microphone.
class SourceRecording {
public:
    // On a connection that is not ready no stream is made and started() stays false. A zero from
    // the connect call means only that the request went out; sound arrives later, which is why the
    // test also waits for samples.
    SourceRecording(AudioSystem&, const std::string& source) {
        PulseTestConnection::Lock lock(connection_);
        if (connection_.ready()) {
            const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 1};
            stream_ = pa_stream_new(connection_.context(), "source recording", &format, nullptr);
            // Set before the stream connects, so the first data already finds its reader.
            pa_stream_set_read_callback(stream_, &SourceRecording::onRead, this);
            started_ = pa_stream_connect_record(stream_, source.c_str(), nullptr, PA_STREAM_NOFLAGS) == 0;
        }
    }
    ~SourceRecording() {
        PulseTestConnection::Lock lock(connection_);
        if (stream_ != nullptr) {
            // The callback holds a bare pointer to this object, so it is taken off first, under
            // the connection's lock; the unref then gives back the reference that pa_stream_new
            // handed out.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }
    bool started() const { return started_; }
    std::vector<float> samples() const {
        // onRead appends while the test polls, so the caller gets a copy made under the lock and
        // can analyse it without holding up the recording.
        std::lock_guard guard(lock_);
        return samples_;
    }

private:
    static void onRead(pa_stream* stream, std::size_t, void* self) {
        auto* recording = static_cast<SourceRecording*>(self);
        // Empties the buffer one fragment at a time. Bytes without data are a hole in the
        // recording: nothing is stored, so later samples move up, but the hole must still be
        // dropped or the next peek would return it again. Zero bytes means there is nothing to
        // read, and then nothing to drop.
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            if (data != nullptr) {
                const auto* samples = static_cast<const float*>(data);
                std::lock_guard guard(recording->lock_);
                recording->samples_.insert(recording->samples_.end(), samples, samples + bytes / sizeof(float));
            }
            pa_stream_drop(stream);
        }
    }

    mutable std::mutex lock_;
    std::vector<float> samples_;
    PulseTestConnection connection_{"kavrel source recording"};
    pa_stream* stream_ = nullptr;
    bool started_ = false;
};

/// The strongest `frequency` component in any 100 ms window.
double loudestWindow(const std::vector<float>& samples, double frequency) {
    double loudest = 0;
    // A window is 4800 samples, 100 ms at 48 kHz, and the next starts 50 ms on. 9600 samples give
    // windows at 0, 2400 and 4800; fewer than 4800 give none, and the result is 0.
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
    QTRY_VERIFY_WITH_TIMEOUT(controller.micLevel() > 0.9, test::hangGuardMs);  // rms 0.21 × 12, capped
    EXPECT_TRUE(controller.micActive());
    controller.stopMicMonitor();
    // Read at once, without a wait: the stop itself has to clear the level, not a later event.
    EXPECT_EQ(controller.micLevel(), 0.0);
    EXPECT_FALSE(controller.micActive());
}

TEST_F(AudioTestPulseTest, TheTestToneReachesTheSpeakersButOnlyOtherProgramsCountAsComputerSound) {
    KAVREL_REQUIRE_PULSEAUDIO(*audio);
    SourceRecording speakersMonitor(*audio, std::string(speakers) + ".monitor");
    ASSERT_TRUE(speakersMonitor.started());
    // A fresh server starts the monitor only after a moment: a tone played before would be missed.
    QTRY_VERIFY_WITH_TIMEOUT(speakersMonitor.samples().size() >= 4800, test::hangGuardMs);

    AudioTestController controller(services(), nullptr);
    double loudestDuringOwnTone = 0;
    QObject::connect(&controller, &AudioTestController::systemLevelChanged, [&](double level) {
        if (controller.playingTestSound()) loudestDuringOwnTone = std::max(loudestDuringOwnTone, level);
    });
    controller.startSystemProbe(false);
    // The probe has to be active before the tone starts; otherwise the low level checked below
    // would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(controller.systemProbeActive(), test::hangGuardMs);

    controller.playTestTone();
    EXPECT_TRUE(controller.playingTestSound());
    QTRY_VERIFY_WITH_TIMEOUT(!controller.playingTestSound(), test::hangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(loudestWindow(speakersMonitor.samples(), 440) > 0.2, test::hangGuardMs);
    EXPECT_LT(loudestDuringOwnTone, 0.1);

    // The same pitch from a separate player must raise the level, which also shows that the quiet
    // result above did not come from a deaf probe.
    TonePlayer otherProgram(speakers, 440, 0.3);
    ASSERT_TRUE(otherProgram.started());
    QTRY_VERIFY_WITH_TIMEOUT(controller.systemLevel() > 0.9, test::hangGuardMs);
    controller.stopSystemProbe();
}

}  // namespace
