/*
 * Gathers encoded bytes and cuts them into numbered chunks, by size or on demand.
 */
#include "Platform/Capture/ChunkAccumulator.hpp"

namespace kavrel {

std::optional<ChunkAccumulator::Chunk> ChunkAccumulator::append(const std::vector<std::uint8_t>& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    totalBytes_ += static_cast<std::int64_t>(bytes.size());
    if (pending_.size() < cutThreshold) {
        return std::nullopt;
    }
    return takePending();
}

std::optional<ChunkAccumulator::Chunk> ChunkAccumulator::takePending() {
    if (pending_.empty()) {
        return std::nullopt;
    }
    // The number rises only when a chunk is cut, so numbers have no gaps.
    Chunk chunk{std::move(pending_), ++sequence_};
    // A moved-from vector's content is unspecified, hence the fresh one.
    pending_ = {};
    pending_.reserve(cutThreshold + 4096);
    return chunk;
}

void ChunkAccumulator::reset() {
    pending_.clear();
    sequence_ = 0;
    totalBytes_ = 0;
}

}  // namespace kavrel
