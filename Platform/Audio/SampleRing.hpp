#pragma once

#include <cstddef>
#include <memory>

namespace kavrel {

/// A fixed first-in first-out store of float samples: allocated once, never moved, so adding and
/// taking cost only the samples themselves. When full, the oldest samples make room for the new.
/// The storage is left unwritten until samples arrive, so a ring that never records (the app at
/// rest holds one for seconds of sound) takes no memory beyond its address range.
/// Not locked: its owner does.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    /// The oldest sample; only when not empty.
    float front() const { return storage_[head_]; }
    /// The sample `offset` after the oldest; only below `size()`.
    float at(std::size_t offset) const { return storage_[(head_ + offset) % capacity_]; }

    void push(const float* samples, std::size_t count);
    /// Adds the oldest `count` samples (fewer when it holds fewer) to `out` and lets them go;
    /// answers how many it gave.
    std::size_t takeAdding(float* out, std::size_t count);
    void dropOldest(std::size_t count);
    void clear();

private:
    std::size_t capacity_;
    std::unique_ptr<float[]> storage_;
    std::size_t head_ = 0;  // index of the oldest sample
    std::size_t size_ = 0;
};

}  // namespace kavrel
