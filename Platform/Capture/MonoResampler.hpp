#pragma once

#include <span>
#include <vector>

struct SwrContext;

namespace kavrel {

class FFmpegLibraries;

/// Converts one continuous stream of mono float sound from one rate to another through a
/// persistent libswresample context, so the stream stays seamless from block to block.
class MonoResampler {
public:
    /// Check `isValid()`: the context may fail to open, or FFmpeg's libraries to load.
    MonoResampler(int inputRate, int outputRate);
    /// The same over the given libraries (absent: never valid).
    MonoResampler(int inputRate, int outputRate, const FFmpegLibraries* ffmpeg);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    bool isValid() const { return context_ != nullptr; }
    int inputRate() const { return inputRate_; }
    int outputRate() const { return outputRate_; }
    /// The most frames `convert` can give for `inputFrames` input frames.
    int maxOutputFrames(int inputFrames) const;
    /// Converts `input` into `output` (resized to what came out); false on failure.
    bool convert(std::span<const float> input, std::vector<float>& output);

private:
    const FFmpegLibraries* ffmpeg_;
    SwrContext* context_ = nullptr;
    int inputRate_;
    int outputRate_;
};

}  // namespace kavrel
