#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavrel {

/// Encoded ADTS bytes on their way to becoming numbered chunks. Every append is whole frames,
/// so every chunk starts with a header and ends at a frame boundary. Not locked: its owner does.
class ChunkAccumulator {
public:
    static constexpr std::size_t cutThreshold = 96 * 1024;

    struct Chunk {
        std::vector<std::uint8_t> data;
        std::int64_t sequence = 0;
    };

    /// Adds bytes; once `cutThreshold` or more are held, takes them all as the next chunk.
    std::optional<Chunk> append(const std::vector<std::uint8_t>& bytes);
    /// Takes whatever is held (at least one byte) as the next chunk.
    std::optional<Chunk> takePending();
    /// Starts a recording afresh: nothing held, numbering from 1, no bytes counted.
    void reset();

    std::int64_t sequence() const { return sequence_; }
    std::int64_t totalBytesEncoded() const { return totalBytes_; }
    std::size_t pendingBytes() const { return pending_.size(); }

private:
    std::vector<std::uint8_t> pending_;
    std::int64_t sequence_ = 0;
    std::int64_t totalBytes_ = 0;
};

}  // namespace kavrel
