#include "tests/Platform/Audio/RecorderTestFixture.hpp"

using namespace kavrel;

namespace {

std::vector<float> decodedRecording(const std::vector<RecorderTest::Chunk>& chunks) {
    std::vector<std::uint8_t> all;
    for (const auto& chunk : chunks) {
        all.insert(all.end(), chunk.data.begin(), chunk.data.end());
    }
    return audiotest::decodeADTS(all).samples;
}

/// Seconds into the recording where the tone was last heard.
double lastHeard(const std::vector<float>& samples, double frequency) {
    constexpr std::size_t window = 960;
    double last = 0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        if (audiotest::toneAmplitude(std::span(samples).subspan(start, window), frequency, 48000) > 0.1) {
            last = static_cast<double>(start + window) / 48000;
        }
    }
    return last;
}

}  // namespace

class DriftTest : public RecorderTest, public ::testing::WithParamInterface<double> {};

// On the fallback path the microphone and the system sound are two captures with two clocks.
// Whichever runs fast, the system sound stays within a fraction of a second of the microphone:
// a tone that stops is not heard long after.
TEST_P(DriftTest, SystemSoundOnItsOwnClockStaysNearTheMicrophone) {
    constexpr double toneSeconds = 60;
    const double systemRate = GetParam();
    {
        ASSERT_TRUE(recorder->start(input(SystemAudioMode::app)));
        const auto microphone = running(true, false);
        const auto system = running(false, true);
        ASSERT_TRUE(microphone && system);
        double owed = 0;
        std::size_t played = 0;
        for (int block = 0; block < static_cast<int>((toneSeconds + 2) * 50); ++block) {
            microphone->deliver(std::vector<float>(960, 0.0f));
            owed += 960 * systemRate;
            const auto frames = static_cast<std::size_t>(owed);
            owed -= static_cast<double>(frames);
            const bool toneOn = block < static_cast<int>(toneSeconds * 50);
            system->deliver({}, toneOn ? audiotest::sine(440, 0.3, 48000, frames, played) : std::vector<float>(frames, 0.0f));
            played += frames;
            scheduler->advance(0.02);
        }
        ASSERT_TRUE(recorder->stop());
        const auto samples = decodedRecording(enqueuedChunks());
        const double lag = lastHeard(samples, 440) - toneSeconds;
        EXPECT_LT(lag, 0.4);  // it stayed within 300 ms, plus the encoder's delay
        EXPECT_GT(lag, -0.05);
        // Heard through the whole minute, not only now and then (a slow clock plays it lower).
        const double heardAt = 440 * std::min(systemRate, 1.0);
        EXPECT_GT(audiotest::typicalToneAmplitude(std::span(samples).subspan(48000 * 30, 48000), heardAt, 48000), 0.2);
    }
}

// The system sound's clock 4 % fast, then 4 % slow.
INSTANTIATE_TEST_SUITE_P(Clocks, DriftTest, ::testing::Values(1.04, 0.96));
