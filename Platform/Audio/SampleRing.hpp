#pragma once

#include <cstddef>
#include <vector>

namespace kavrel {

/// A fixed first-in first-out store of float samples: allocated once, never moved, so adding and
/// taking cost only the samples themselves. When full, the oldest samples make room for the new.
/// Not locked: its owner does.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return storage_.size(); }
    float front() const { return storage_[head_]; }

    void push(const float* samples, std::size_t count);
    /// Adds the oldest `count` samples (fewer when it holds fewer) to `out` and lets them go;
    /// answers how many it gave.
    std::size_t takeAdding(float* out, std::size_t count);
    void dropOldest(std::size_t count);
    void clear();

private:
    std::vector<float> storage_;
    std::size_t head_ = 0;  // index of the oldest sample
    std::size_t size_ = 0;
};

}  // namespace kavrel
