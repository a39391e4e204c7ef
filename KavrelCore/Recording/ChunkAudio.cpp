#include "KavrelCore/Recording/ChunkAudio.hpp"

#include <array>

namespace kavrel::ChunkAudio {

namespace {

constexpr std::size_t headerBytes = 7;
constexpr double samplesPerFrame = 1024;
// ISO/IEC 14496-3 sampling frequency index.
constexpr std::array<double, 13> sampleRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

Length measure(std::span<const std::uint8_t> bytes) {
    Length length;
    std::size_t offset = 0;
    while (offset + headerBytes <= bytes.size()) {
        const auto* header = bytes.data() + offset;
        if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0) break;  // sync word, layer 0
        const std::size_t rateIndex = (header[2] >> 2) & 0x0F;
        const std::size_t frameLength = (static_cast<std::size_t>(header[3] & 0x03) << 11) |
                                        (static_cast<std::size_t>(header[4]) << 3) | (header[5] >> 5);
        if (rateIndex >= sampleRates.size() || frameLength < headerBytes || offset + frameLength > bytes.size()) break;
        const int blocks = (header[6] & 0x03) + 1;
        length.frames += blocks;
        length.seconds += blocks * samplesPerFrame / sampleRates[rateIndex];
        offset += frameLength;
    }
    return length;
}

}  // namespace kavrel::ChunkAudio
