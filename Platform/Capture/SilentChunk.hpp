#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kavrel::SilentChunk {

/// Exactly `frames` AAC frames of silence from the encoder every chunk comes from
/// (`ADTSAACEncoder`, same settings and ADTS framing), to stand in for a chunk that was lost.
/// Nothing when the encoder cannot be opened or gives fewer frames.
std::optional<std::vector<std::uint8_t>> encode(std::int64_t frames);

}  // namespace kavrel::SilentChunk
