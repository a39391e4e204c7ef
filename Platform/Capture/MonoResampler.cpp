/*
 * Resamples mono float sound through one libswresample context that lives as long as the object. A
 * null context is the mark of an unusable converter, which every method checks before calling the
 * library.
 */
#include "Platform/Capture/MonoResampler.hpp"

#include "Platform/Audio/FFmpegLibraries.hpp"

#include <algorithm>
#include <cstdint>

namespace kavrel {

MonoResampler::MonoResampler(int inputRate, int outputRate)
    : MonoResampler(inputRate, outputRate, FFmpegLibraries::shared()) {}

MonoResampler::MonoResampler(int inputRate, int outputRate, const FFmpegLibraries* ffmpeg)
    : ffmpeg_(ffmpeg), inputRate_(inputRate), outputRate_(outputRate) {
    if (ffmpeg_ == nullptr) {
        return;
    }
    AVChannelLayout mono{};
    ffmpeg_->av_channel_layout_default(&mono, 1);
    if (ffmpeg_->swr_alloc_set_opts2(&context_, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono, AV_SAMPLE_FMT_FLT,
                                     inputRate, 0, nullptr) < 0 ||
        ffmpeg_->swr_init(context_) < 0) {
        // `swr_free` also sets the pointer to null, so a half-made context leaves the object
        // invalid.
        ffmpeg_->swr_free(&context_);
    }
}

MonoResampler::~MonoResampler() {
    if (context_ != nullptr) {
        ffmpeg_->swr_free(&context_);
    }
}

int MonoResampler::maxOutputFrames(int inputFrames) const {
    return context_ != nullptr ? ffmpeg_->swr_get_out_samples(context_, inputFrames) : 0;
}

bool MonoResampler::convert(std::span<const float> input, std::vector<float>& output) {
    if (context_ == nullptr) {
        output.clear();
        return false;
    }
    const int frames = static_cast<int>(input.size());
    // An upper bound that counts input still held in the context. A negative error code becomes 0,
    // as it would otherwise turn into a huge size.
    const int capacity = std::max(ffmpeg_->swr_get_out_samples(context_, frames), 0);
    output.resize(static_cast<std::size_t>(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    // Empty input is passed as a null pointer, which makes libswresample give out the samples it
    // still holds.
    const int produced = ffmpeg_->swr_convert(context_, &out, capacity, frames > 0 ? &in : nullptr, frames);
    if (produced < 0) {
        output.clear();
        return false;
    }
    // Fewer frames than the bound usually come out, so the unused tail is cut off.
    output.resize(static_cast<std::size_t>(produced));
    return true;
}

}  // namespace kavrel
