/*
 * Converts interleaved frames between channel counts, taking one of four paths by the two widths.
 * Each output frame depends only on its own input frame and nothing is kept between calls, so a
 * stream may be split into blocks of any size.
 */
#include "Platform/Audio/ChannelMix.hpp"

#include <algorithm>

namespace kavrel {

void mixChannels(const float* in, int inChannels, float* out, int outChannels, std::size_t frames) {
    // Counts below one are taken as one, which keeps the divisions and remainders below from
    // dividing by zero.
    const auto inWidth = static_cast<std::size_t>(std::max(inChannels, 1));
    const auto outWidth = static_cast<std::size_t>(std::max(outChannels, 1));
    // The usual case, an output's channels to one, runs on every block the server sends: a plain
    // loop the compiler can vectorise.
    if (outWidth == 1 && inWidth == 2) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
            out[frame] = (in[2 * frame] + in[2 * frame + 1]) * 0.5f;
        }
        return;
    }
    if (outWidth == 1) {
        const float scale = 1.0f / static_cast<float>(inWidth);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0.0f;
            for (std::size_t channel = 0; channel < inWidth; ++channel) {
                sum += in[frame * inWidth + channel];
            }
            out[frame] = sum * scale;
        }
        return;
    }
    // Equal widths end up here as a plain copy, since `channel % inWidth` is then `channel`.
    if (inWidth <= outWidth) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < outWidth; ++channel) {
                out[frame * outWidth + channel] = in[frame * inWidth + channel % inWidth];
            }
        }
        return;
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float* target = out + frame * outWidth;
        // The sums start from zero, and clearing comes before reading: `out` must not overlap `in`
        // here.
        std::fill_n(target, outWidth, 0.0f);
        for (std::size_t channel = 0; channel < inWidth; ++channel) {
            target[channel % outWidth] += in[frame * inWidth + channel];
        }
        // Three channels to two: output 0 takes inputs 0 and 2 (count 1 + 1), output 1 only input
        // 1 (count 1).
        for (std::size_t channel = 0; channel < outWidth; ++channel) {
            // How many input channels fell on this one.
            const std::size_t count = inWidth / outWidth + (channel < inWidth % outWidth ? 1 : 0);
            target[channel] /= static_cast<float>(count);
        }
    }
}

}  // namespace kavrel
