/*
 * Builds ADTS streams by hand to check that measuring counts only whole frames with the expected
 * header, and that generated silence measures back to the requested number of frames. The defaults
 * of the frame builder describe an accepted frame; the refused streams change header fields, leave
 * out the payload or hold no header at all. Durations follow from the count, at 1024 samples a
 * frame and 48,000 samples a second.
 */
#include "KavrelCore/Recording/ChunkAudio.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace kavrel;

namespace {

// One ADTS frame of `payload` bytes with the given header fields (protection absent).
std::vector<std::uint8_t> frame(std::size_t payload, int profile = 1, int rateIndex = 3, int channels = 1,
                                int blocks = 1) {
    // The length field counts the 7 header bytes too and has 13 bits, so the payload may be at
    // most 8184 bytes. It is spread over three bytes: for a payload of 250 the length is 257,
    // giving 0 in the top bits, then 0x20, then 0x3F.
    const std::size_t length = payload + 7;
    std::vector<std::uint8_t> bytes{0xFF,
                                    0xF1,
                                    static_cast<std::uint8_t>((profile << 6) | (rateIndex << 2) | (channels >> 2)),
                                    static_cast<std::uint8_t>(((channels & 0x03) << 6) | ((length >> 11) & 0x03)),
                                    static_cast<std::uint8_t>((length >> 3) & 0xFF),
                                    static_cast<std::uint8_t>(((length & 0x07) << 5) | 0x1F),
                                    static_cast<std::uint8_t>(0xFC | (blocks - 1))};
    bytes.resize(length, 0x21);
    return bytes;
}

// Appends whole copies only, so the result may be shorter than asked: 2570 bytes hold ten frames
// of 257, and 100,000 bytes hold 14,285 bare headers. `one` must not be empty, or the loop never
// ends.
std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& one, std::size_t totalBytes) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() + one.size() <= totalBytes) bytes.insert(bytes.end(), one.begin(), one.end());
    return bytes;
}

}  // namespace

TEST(ChunkAudio, OnlyFramesAsTheEncoderWritesThemCountAsAudio) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t frames;
    };
    const auto ours = frame(250);
    std::vector<std::uint8_t> tornTail = repeated(ours, 257 * 3);
    // The 100 bytes include a complete, valid header that promises 257, so the frame has to be
    // rejected for its missing end and not for its header.
    tornTail.insert(tornTail.end(), ours.begin(), ours.begin() + 100);
    const std::vector<Case> cases{
        {"our frames", repeated(ours, 257 * 40), 40},
        {"a torn tail counts for nothing", tornTail, 3},
        // 100,000 bytes of bare headers at 7,350 Hz with four blocks each once measured 7,960 s.
        {"headers of another rate and four blocks", repeated(frame(0, 1, 12, 1, 4), 100'000), 0},
        {"empty frames", repeated(frame(0), 100'000), 0},
        {"another sampling rate", repeated(frame(250, 1, 4), 2570), 0},
        {"stereo", repeated(frame(250, 1, 3, 2), 2570), 0},
        {"another profile", repeated(frame(250, 2), 2570), 0},
        {"noise", std::vector<std::uint8_t>(4096, 0x5A), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = ChunkAudio::measure(c.bytes);
        EXPECT_EQ(length.frames, c.frames);
        EXPECT_DOUBLE_EQ(length.seconds, static_cast<double>(c.frames) * 1024 / 48000);
    }
}

TEST(ChunkAudio, SilenceIsAsManyWholeFramesOfOurStream) {
    // 375 frames are exactly 8 seconds: 375 * 1024 / 48000.
    for (const std::int64_t frames : {0, 1, 375, 1000}) {
        SCOPED_TRACE(frames);
        const auto bytes = ChunkAudio::silence(frames);
        EXPECT_EQ(ChunkAudio::measure(bytes).frames, frames);
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(frames) * 11);  // a header and the smallest block
        EXPECT_DOUBLE_EQ(ChunkAudio::secondsOf(frames), static_cast<double>(frames) * 1024 / 48000);
    }
    // A negative count gives no bytes; cast to an unsigned size it would ask for an enormous
    // buffer.
    EXPECT_TRUE(ChunkAudio::silence(-3).empty());
}
