#include "Platform/Capture/SilentChunk.hpp"

#include "Platform/Capture/ADTSAACEncoder.hpp"

#include <algorithm>

namespace kavrel::SilentChunk {

namespace {

/// The length of the ADTS frame at `offset`, or 0 when no whole frame starts there.
std::size_t frameLength(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    if (offset + 7 > bytes.size() || bytes[offset] != 0xFF || (bytes[offset + 1] & 0xF0) != 0xF0) return 0;
    const std::size_t length = (static_cast<std::size_t>(bytes[offset + 3] & 0x03) << 11) |
                               (static_cast<std::size_t>(bytes[offset + 4]) << 3) | (bytes[offset + 5] >> 5);
    return length > 7 && offset + length <= bytes.size() ? length : 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode(std::int64_t frames) {
    if (frames <= 0) return std::vector<std::uint8_t>{};
    auto encoder = ADTSAACEncoder::make();
    if (!encoder) return std::nullopt;
    std::vector<std::uint8_t> stream;
    encoder->onEncodedData = [&stream](std::vector<std::uint8_t> data) {
        stream.insert(stream.end(), data.begin(), data.end());
    };
    // The encoder holds back its start-up delay until the stream ends: all of it is fed, then
    // flushed, and the first `frames` frames are kept.
    constexpr std::int64_t packetsPerCall = 64;
    const std::vector<float> zeros(static_cast<std::size_t>(packetsPerCall * ADTSAACEncoder::samplesPerPacket), 0.0f);
    for (std::int64_t fed = 0; fed < frames; fed += packetsPerCall) {
        const auto packets = std::min(packetsPerCall, frames - fed);
        encoder->encode(std::span(zeros.data(), static_cast<std::size_t>(packets * ADTSAACEncoder::samplesPerPacket)));
    }
    encoder->flush();
    std::size_t offset = 0;
    for (std::int64_t kept = 0; kept < frames; ++kept) {
        const auto length = frameLength(stream, offset);
        if (length == 0) return std::nullopt;
        offset += length;
    }
    stream.resize(offset);
    return stream;
}

}  // namespace kavrel::SilentChunk
