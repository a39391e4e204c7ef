/*
 * Taps the other programs' sound and folds its blocks into a running sum of squares, from which a
 * level goes out at intervals. start() closes the former tap, resets the sums and opens a new one,
 * whose blocks then reach onBlocks(). That method takes no lock: lock_ guards the capture handle,
 * while the sums rely on deliveries coming one at a time.
 */
#include "Platform/Capture/SystemAudioLevelProbe.hpp"

#include <cmath>

namespace kavrel {

/// Touched only on the probe's queue, except the reset at a start, made before the tap exists.
struct SystemAudioLevelProbe::Accumulator {
    Date lastEmit{};
    double sumSquares = 0;
    long long sampleCount = 0;
};

SystemAudioLevelProbe::SystemAudioLevelProbe(std::function<void(double)> onRMS, std::shared_ptr<AudioSystem> audio,
                                             std::shared_ptr<Clock> clock, std::shared_ptr<SerialQueue> queue)
    : onRMS_(std::move(onRMS)),
      audio_(std::move(audio)),
      clock_(std::move(clock)),
      queue_(std::move(queue)),
      accumulator_(std::make_shared<Accumulator>()) {}

// The delivery callback holds a bare this, so the tap must be stopped before the members go.
SystemAudioLevelProbe::~SystemAudioLevelProbe() { stop(); }

std::expected<void, AudioSystemError> SystemAudioLevelProbe::start() {
    stop();
    std::lock_guard guard(lock_);
    *accumulator_ = Accumulator{};
    CaptureRequest request;
    request.tap = SystemTapDescription{tapName, SystemTapDescription::Scope::allOtherPrograms, {}};
    request.sampleRate = 48000;
    auto capture = audio_->openCapture(request, queue_, [this](std::span<const AudioBlock> blocks) { onBlocks(blocks); });
    if (!capture) {
        return std::unexpected(AudioSystemError{capture.error().status, "levelprobe tap (audio-capture toestemming?)"});
    }
    capture_ = std::move(*capture);
    return {};
}

void SystemAudioLevelProbe::stop() {
    std::unique_ptr<AudioCapture> capture;
    {
        std::lock_guard guard(lock_);
        // Taken out under the lock but stopped after it, so lock_ is not held while the capture
        // winds down. A second stop finds nothing to do.
        capture = std::move(capture_);
    }
    if (capture) {
        capture->stop();  // no delivery runs after this
    }
}

void SystemAudioLevelProbe::onBlocks(std::span<const AudioBlock> blocks) {
    Accumulator& accumulator = *accumulator_;
    for (const AudioBlock& block : blocks) {
        if (block.samples == nullptr) {
            continue;
        }
        const auto samples = static_cast<std::size_t>(block.frames) * static_cast<std::size_t>(block.channels);
        for (std::size_t i = 0; i < samples; ++i) {
            const double sample = block.samples[i];
            accumulator.sumSquares += sample * sample;
        }
        accumulator.sampleCount += static_cast<long long>(samples);
    }
    const Date now = clock_->now();
    // Too early to report: the sums stay and grow. With blocks of 10 ms the level goes out on
    // every ninth, 90 ms being the first step past 83.3 ms.
    if (secondsBetween(accumulator.lastEmit, now) < minimumInterval || accumulator.sampleCount < 1) {
        return;
    }
    accumulator.lastEmit = now;
    const double level = std::sqrt(accumulator.sumSquares / static_cast<double>(accumulator.sampleCount));
    accumulator.sumSquares = 0;
    accumulator.sampleCount = 0;
    if (onRMS_) {
        onRMS_(level);
    }
}

}  // namespace kavrel
