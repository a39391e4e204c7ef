#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/AudioSystem.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrel {

/// Measures how loud the other programs are without recording anything: a tap of their sound
/// of its own, reported as a linear RMS (all tapped channels together) at most twelve times a
/// second. The audio test shows it as a live level.
class SystemAudioLevelProbe {
public:
    static constexpr const char* tapName = "KavreyLevelProbeTap";
    static constexpr double minimumInterval = 1.0 / 12.0;

    /// `onRMS` runs on `queue` (the probe's own serial queue), never on the caller's thread;
    /// without a queue it runs on the sound server's thread as the sound arrives.
    SystemAudioLevelProbe(std::function<void(double)> onRMS, std::shared_ptr<AudioSystem> audio,
                          std::shared_ptr<Clock> clock, std::shared_ptr<SerialQueue> queue);
    ~SystemAudioLevelProbe();

    /// Starts (a second start replaces the first tap). A failure leaves nothing behind.
    std::expected<void, AudioSystemError> start();
    /// Stops and closes the tap; safe at any time.
    void stop();

private:
    struct Accumulator;
    void onBlocks(std::span<const AudioBlock> blocks);

    std::function<void(double)> onRMS_;
    std::shared_ptr<AudioSystem> audio_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Accumulator> accumulator_;
    std::mutex lock_;
    std::unique_ptr<AudioCapture> capture_;
};

}  // namespace kavrel
