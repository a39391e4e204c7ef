/*
 * Checks an AAC encoder that takes float samples and hands ADTS bytes to a callback, and the
 * silent chunks built in the same format. The encoder tests gather each callback's bytes in a
 * Collected, then decode them to count frames or compare the sound with the sine that went in.
 * Samples are buffered between calls, so the tests feed first, flush last and look at what arrived
 * in between.
 */
#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "KavrelCore/Recording/ChunkAudio.hpp"
#include "Platform/Capture/SilentChunk.hpp"
#include "tests/support/AudioAnalysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kavrel;

namespace {

struct Collected {
    std::vector<std::vector<std::uint8_t>> calls;
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> all;
        for (const auto& call : calls) {
            all.insert(all.end(), call.begin(), call.end());
        }
        return all;
    }
};

// The callback holds a reference to collected, so collected must outlive the encoder; the tests
// declare it first for that reason.
std::unique_ptr<ADTSAACEncoder> makeEncoder(Collected& collected) {
    auto encoder = ADTSAACEncoder::make();
    EXPECT_NE(encoder, nullptr);
    encoder->onEncodedData = [&collected](std::vector<std::uint8_t> data) { collected.calls.push_back(std::move(data)); };
    return encoder;
}

int countFrames(const std::vector<std::uint8_t>& bytes) {
    return audiotest::decodeADTS(bytes).frames;
}

}  // namespace

TEST(ADTSAACEncoder, HeaderCarriesTheFrameLength) {
    struct Case {
        int payload;
        std::array<std::uint8_t, 7> header;
    };
    // The length counts the 7 header bytes and is spread over bytes 3 to 5. For 256 it is 263: 263
    // >> 3 gives 0x20 in byte 4, and the low three bits, 7, fill the top of byte 5. 2041 makes
    // 2048, the first length to reach into byte 3 (0x41).
    for (const Case& c : {Case{256, {0xFF, 0xF1, 0x4C, 0x40, 0x20, 0xFF, 0xFC}},
                          Case{2041, {0xFF, 0xF1, 0x4C, 0x41, 0x00, 0x1F, 0xFC}},
                          Case{0, {0xFF, 0xF1, 0x4C, 0x40, 0x00, 0xFF, 0xFC}}}) {
        EXPECT_EQ(ADTSAACEncoder::adtsHeader(c.payload), c.header) << c.payload;
    }
}

TEST(ADTSAACEncoder, ShortBuffersWaitAndOneCallCarriesEveryFinishedFrame) {
    Collected collected;
    auto encoder = makeEncoder(collected);
    // Less than a packet: nothing yet.
    encoder->encode(audiotest::sine(440, 0.5, 48000, 1000));
    EXPECT_TRUE(collected.calls.empty());
    // Feed until output flows (the encoder has a start-up delay), then one buffer of three packets.
    std::size_t fed = 1000;
    while (collected.calls.empty()) {
        encoder->encode(audiotest::sine(440, 0.5, 48000, 1024, fed));
        fed += 1024;
    }
    collected.calls.clear();
    // The 1000 samples left over stay pending: 1000 + 3072 completes three packets and leaves 1000
    // again.
    encoder->encode(audiotest::sine(440, 0.5, 48000, 3 * 1024, fed));
    ASSERT_EQ(collected.calls.size(), 1u);
    EXPECT_EQ(countFrames(collected.calls[0]), 3);
    for (const auto& call : collected.calls) {
        EXPECT_FALSE(call.empty());
    }
}

TEST(ADTSAACEncoder, FlushKeepsTheTailAndTheStreamDecodesToTheTone) {
    Collected collected;
    auto encoder = makeEncoder(collected);
    const std::size_t total = 48000 + 500;  // one second and a partial packet
    const auto tone = audiotest::sine(1000, 0.5, 48000, total);
    // 960 doesn't divide into 1024-sample packets, so packets straddle calls; the last piece holds
    // 500 samples.
    for (std::size_t offset = 0; offset < total; offset += 960) {
        encoder->encode(std::span<const float>(tone).subspan(offset, std::min<std::size_t>(960, total - offset)));
    }
    const std::size_t beforeFlush = collected.bytes().size();
    encoder->flush();
    const auto stream = collected.bytes();
    EXPECT_GT(stream.size(), beforeFlush);

    const auto decoded = audiotest::decodeADTS(stream);
    EXPECT_EQ(decoded.problem, "");
    EXPECT_EQ(decoded.sampleRate, 48000);
    EXPECT_EQ(decoded.channels, 1);
    // Every input sample comes out (plus the encoder's priming delay).
    EXPECT_GE(decoded.samples.size(), total);
    // Half a second from the middle keeps the start-up delay and the tail out of the amplitude.
    const std::span<const float> middle(decoded.samples.data() + 12000, 24000);
    EXPECT_NEAR(audiotest::toneAmplitude(middle, 1000, 48000), 0.5, 0.05);
    // About 96 kbit/s.
    EXPECT_NEAR(static_cast<double>(stream.size()) * 8 / (static_cast<double>(total) / 48000), 96000, 20000);

    // After the flush the encoder takes nothing more.
    collected.calls.clear();
    // The tone is long enough for dozens of packets, so an empty result can't be mere buffering.
    encoder->encode(tone);
    encoder->flush();
    EXPECT_TRUE(collected.calls.empty());
}

TEST(SilentChunk, IsExactlyTheFramesAskedForOfDecodableSilence) {
    for (const std::int64_t frames : {1, 375, 400}) {
        SCOPED_TRACE(frames);
        const auto bytes = SilentChunk::encode(frames);
        ASSERT_TRUE(bytes);
        const auto decoded = audiotest::decodeADTS(*bytes);
        EXPECT_EQ(decoded.problem, "");
        EXPECT_EQ(decoded.frames, frames);
        EXPECT_EQ(ChunkAudio::measure(*bytes).frames, frames);
        ASSERT_FALSE(decoded.samples.empty());
        // Compares magnitudes, so a negative peak counts too.
        const auto loudest = std::max_element(decoded.samples.begin(), decoded.samples.end(),
                                              [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_LT(std::abs(*loudest), 1e-4f);
    }
    // Zero frames is a success with no bytes, not a failure.
    EXPECT_EQ(SilentChunk::encode(0), std::vector<std::uint8_t>{});
}
