// The recorder's time line across a restart of the capture: the time between the old capture's
// end and the new one's first sound is handed on as silence, so the recording keeps the length
// of the clock time it covers. A pause is no part of the time line, and a stop ends it.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kavrel {

namespace {
std::size_t framesOfSilence(double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * NativeCaptureRecorder::chunkSampleRate));
}
}  // namespace

void NativeCaptureRecorder::markCaptureGap(std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (generation != captureGeneration_ || userPaused_ || stopping_ || !recordingActive_) {
        return;
    }
    // A restart overtaking another (a switch during the health check's wait) keeps the first
    // moment nothing could be heard any more.
    if (!captureGapStartedAt_) {
        captureGapStartedAt_ = environment_.clock->now();
    }
}

void NativeCaptureRecorder::takeInMicrophoneOf(std::uint64_t generation, bool gapHandedOnByCapture) {
    microphoneGeneration_ = generation;
    if (gapHandedOnByCapture) {
        captureGapStartedAt_.reset();
        return;
    }
    if (!captureGapStartedAt_) {
        return;
    }
    // Clamped both ways: the clock may have been set back or leapt forward meanwhile.
    const double gap = std::clamp(secondsBetween(*captureGapStartedAt_, environment_.clock->now()), 0.0, maxRestartGap);
    captureGapStartedAt_.reset();
    // What a capture kept earlier owed and never delivered stays owed (still within the cap).
    owedSilenceFrames_ = std::min(owedSilenceFrames_ + framesOfSilence(gap), framesOfSilence(maxRestartGap));
}

void NativeCaptureRecorder::forgetCaptureGap() {
    captureGapStartedAt_.reset();
    owedSilenceFrames_ = 0;
}

void NativeCaptureRecorder::encodeSilence(std::size_t frames) {
    std::shared_ptr<ADTSAACEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        encoder = encoder_;
    }
    if (!encoder || frames == 0) {
        return;
    }
    // Straight to the encoder, not through the mix: the system sound waiting in the ring came
    // with the new capture's first sound and stays beside it. Levels and the silence warning
    // are about what the microphone hears, so the filler leaves them alone.
    constexpr std::size_t blockFrames = 4800;
    std::vector<float> silence(std::min(frames, blockFrames), 0.0f);
    for (std::size_t left = frames; left > 0;) {
        const std::size_t count = std::min(left, silence.size());
        encoder->encode(std::span<float>(silence.data(), count));
        left -= count;
    }
}

}  // namespace kavrel
