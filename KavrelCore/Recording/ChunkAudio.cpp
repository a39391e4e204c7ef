#include "KavrelCore/Recording/ChunkAudio.hpp"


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

}  // namespace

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
