#include "KavrelCore/Recording/ChunkAudio.hpp"

#include <array>

namespace kavrel::ChunkAudio {

namespace {

constexpr std::size_t headerBytes = 7;
constexpr double samplesPerFrame = 1024;
constexpr double sampleRate = 48000;

// The fixed part of the header our encoder writes: MPEG-4 without CRC, AAC-LC, 48 kHz, mono,
// one raw data block per frame. Anything else is not a frame of ours: a corrupt file would
// otherwise count as hours of audio.
bool isOurHeader(const std::uint8_t* header) {
    const bool sync = header[0] == 0xFF && header[1] == 0xF1;
    const int profile = header[2] >> 6;                // 1: AAC-LC
    const int rateIndex = (header[2] >> 2) & 0x0F;     // 3: 48 kHz
    const int channels = ((header[2] & 0x01) << 2) | (header[3] >> 6);
    const int blocks = (header[6] & 0x03) + 1;
    return sync && profile == 1 && rateIndex == 3 && channels == 1 && blocks == 1;
}

// One raw data block: a single channel element (tag 0, global gain 160, long window, no scale
// factor bands, no pulse, noise shaping or gain control data), then the end element.
constexpr std::array<std::uint8_t, 4> silentBlock{0x01, 0x40, 0x20, 0x07};

}  // namespace

double secondsOf(std::int64_t frames) { return static_cast<double>(frames) * samplesPerFrame / sampleRate; }

std::vector<std::uint8_t> silence(std::int64_t frames) {
    constexpr std::size_t frameLength = headerBytes + silentBlock.size();
    // The header our encoder writes (see `isOurHeader`), for a frame of `frameLength` bytes.
    constexpr std::array<std::uint8_t, headerBytes> header{
        0xFF, 0xF1, 0x4C, static_cast<std::uint8_t>(0x40 | ((frameLength >> 11) & 0x03)),
        static_cast<std::uint8_t>((frameLength >> 3) & 0xFF), static_cast<std::uint8_t>(((frameLength & 0x07) << 5) | 0x1F),
        0xFC};
    std::vector<std::uint8_t> bytes;
    if (frames <= 0) return bytes;
    bytes.reserve(static_cast<std::size_t>(frames) * frameLength);
    for (std::int64_t i = 0; i < frames; ++i) {
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), silentBlock.begin(), silentBlock.end());
    }
    return bytes;
}

Length measure(std::span<const std::uint8_t> bytes) {
    Length length;
    std::size_t offset = 0;
    while (offset + headerBytes <= bytes.size()) {
        const auto* header = bytes.data() + offset;
        if (!isOurHeader(header)) break;
        const std::size_t frameLength = (static_cast<std::size_t>(header[3] & 0x03) << 11) |
                                        (static_cast<std::size_t>(header[4]) << 3) | (header[5] >> 5);
        // A frame carries at least one byte of audio; a torn tail counts for nothing.
        if (frameLength <= headerBytes || offset + frameLength > bytes.size()) break;
        length.frames += 1;
        length.seconds += samplesPerFrame / sampleRate;
        offset += frameLength;
    }
    return length;
}

}  // namespace kavrel::ChunkAudio
