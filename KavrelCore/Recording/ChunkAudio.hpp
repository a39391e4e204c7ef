#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kavrel::ChunkAudio {

/// The audio a chunk file holds: a plain ADTS stream of AAC frames of 1024 samples each.
struct Length {
    std::int64_t frames = 0;
    double seconds = 0;
};

/// Walks the ADTS headers of `bytes`. Stops at the first byte that does not start a whole
/// frame as our encoder writes it (AAC-LC, 48 kHz, mono, one block, at least one byte of
/// audio): a torn tail or a corrupt file counts for nothing from there on.
Length measure(std::span<const std::uint8_t> bytes);

/// The frames of a usual chunk: cut at 96 KiB, about eight seconds of audio at 96 kbit/s.
inline constexpr std::int64_t usualChunkFrames = 375;

/// The seconds of audio `frames` frames hold.
double secondsOf(std::int64_t frames);

/// `frames` frames of silence in the same stream (AAC-LC, 48 kHz, mono, ADTS): each frame the
/// smallest one AAC has, a channel without spectral data, which every decoder plays as silence.
std::vector<std::uint8_t> silence(std::int64_t frames);

}  // namespace kavrel::ChunkAudio
