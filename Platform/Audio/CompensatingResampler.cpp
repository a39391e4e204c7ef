#include "Platform/Audio/CompensatingResampler.hpp"

#include "Platform/Audio/FFmpegLibraries.hpp"

#include <algorithm>

namespace kavrel {

namespace {
/// `held()` in thousandths of a frame.
constexpr std::int64_t heldResolution = 1000;
}  // namespace

CompensatingResampler::CompensatingResampler(int channels, int sampleRate, const FFmpegLibraries* ffmpeg)
    : ffmpeg_(ffmpeg), channels_(channels), sampleRate_(sampleRate) {
    if (ffmpeg_ == nullptr || channels < 1) {
        return;
    }
    AVChannelLayout layout{};
    ffmpeg_->av_channel_layout_default(&layout, channels);
    if (ffmpeg_->swr_alloc_set_opts2(&context_, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout, AV_SAMPLE_FMT_FLT,
                                     sampleRate, 0, nullptr) < 0 ||
        ffmpeg_->swr_init(context_) < 0 ||
        // The same rate in and out: only asking for compensation makes it resample at all.
        ffmpeg_->swr_set_compensation(context_, 0, 0) < 0) {
        ffmpeg_->swr_free(&context_);
    }
}

CompensatingResampler::~CompensatingResampler() {
    if (context_ != nullptr) {
        ffmpeg_->swr_free(&context_);
    }
}

bool CompensatingResampler::start(std::span<const float> history, std::int64_t extra, std::int64_t distance) {
    if (context_ == nullptr || distance <= 0) {
        return false;
    }
    // The filter hands out first the frames it was fed first: it is fed the history, and as many
    // frames as that are thrown away, so that the next one out is the one after the history. It
    // gives the last of them only once it sees what follows.
    const auto channels = static_cast<std::size_t>(channels_);
    const std::size_t frames = history.size() / channels;
    discarded_.resize(std::max<std::size_t>(frames, 1) * channels);
    owed_ = frames;
    (void)convert(history.data(), frames, nullptr, 0);
    // Taking extra frames is handing out fewer for the same input.
    return ffmpeg_->swr_set_compensation(context_, static_cast<int>(-extra), static_cast<int>(distance)) >= 0;
}

bool CompensatingResampler::bend(std::int64_t extra, std::int64_t distance) {
    if (context_ == nullptr || distance <= 0) {
        return false;
    }
    return ffmpeg_->swr_set_compensation(context_, static_cast<int>(-extra), static_cast<int>(distance)) >= 0;
}

std::size_t CompensatingResampler::convert(const float* input, std::size_t inputFrames, float* output,
                                           std::size_t outputFrames) {
    if (context_ == nullptr) {
        return 0;
    }
    // A null input would tell it the stream ended: it is always given a pointer, also for none.
    const auto* in = reinterpret_cast<const std::uint8_t*>(input != nullptr ? input : discarded_.data());
    auto run = [&](float* into, std::size_t capacity, std::size_t feed) {
        auto* out = reinterpret_cast<std::uint8_t*>(into);
        const int produced = ffmpeg_->swr_convert(context_, &out, static_cast<int>(capacity), &in, static_cast<int>(feed));
        return produced > 0 ? static_cast<std::size_t>(produced) : std::size_t{0};
    };
    if (owed_ > 0) {
        owed_ -= run(discarded_.data(), owed_, inputFrames);
        inputFrames = 0;
        if (owed_ > 0) {
            return 0;
        }
    }
    return outputFrames > 0 ? run(output, outputFrames, inputFrames) : 0;
}

double CompensatingResampler::held() const {
    if (context_ == nullptr) {
        return 0;
    }
    // What it still owes of the history is not handed out.
    return static_cast<double>(ffmpeg_->swr_get_delay(context_, sampleRate_ * heldResolution)) / heldResolution -
           static_cast<double>(owed_);
}

}  // namespace kavrel
