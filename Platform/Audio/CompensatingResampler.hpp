#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct SwrContext;

namespace kavrel {

class FFmpegLibraries;

/// Plays one stream of interleaved float frames a little faster or slower for a while, through
/// libswresample's compensation: over `distance` frames handed out it takes `extra` frames more
/// of its input (fewer when negative), spread evenly, so the sound bends by a fraction of a
/// frame at a time and never jumps. Afterwards it goes on at the input's own pace.
class CompensatingResampler {
public:
    /// Check `isValid()`: FFmpeg's libraries may be missing (absent), or the context fail to open.
    CompensatingResampler(int channels, int sampleRate, const FFmpegLibraries* ffmpeg);
    ~CompensatingResampler();
    CompensatingResampler(const CompensatingResampler&) = delete;
    CompensatingResampler& operator=(const CompensatingResampler&) = delete;

    bool isValid() const { return context_ != nullptr; }

    /// Starts a correction. `history` holds the frames just before the first one it will be fed,
    /// so that the filter starts on the sound itself. False on failure.
    bool start(std::span<const float> history, std::int64_t extra, std::int64_t distance);
    /// Another correction of a resampler already fed: as `start`, on from the frames it holds.
    bool bend(std::int64_t extra, std::int64_t distance);
    /// Feeds `inputFrames` frames and writes up to `outputFrames` frames to `output`; input it
    /// cannot use yet it keeps. Answers the frames written (0 on failure).
    std::size_t convert(const float* input, std::size_t inputFrames, float* output, std::size_t outputFrames);
    /// Frames it was fed and has not handed out yet, with the fraction of one it stands between
    /// two: the next frame out lies this far before the next one to be fed.
    double held() const;

private:
    const FFmpegLibraries* ffmpeg_;
    SwrContext* context_ = nullptr;
    int channels_;
    int sampleRate_;
    std::size_t owed_ = 0;          // frames of the history still to be thrown away
    std::vector<float> discarded_;  // where they go
};

}  // namespace kavrel
