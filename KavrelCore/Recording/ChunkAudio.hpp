#pragma once

#include <cstdint>
#include <span>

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

}  // namespace kavrel::ChunkAudio
