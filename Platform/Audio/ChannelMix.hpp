#pragma once

#include <cstddef>

namespace kavrel {

/// Mixes interleaved sound from one channel count to another in our own code, so that every
/// sound server gives the same result (asked for fewer channels, one server averages them and
/// another sums them at −3 dB each). To fewer channels, each output channel is the average of
/// the input channels that fall on it in turn (to one channel: the average of all); to more, the
/// input channels repeat.
void mixChannels(const float* in, int inChannels, float* out, int outChannels, std::size_t frames);

}  // namespace kavrel
