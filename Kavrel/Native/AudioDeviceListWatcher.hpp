#pragma once

#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <functional>
#include <memory>

namespace kavrel {

/// Tells its owner when the set of audio devices or the default input or output changes: any
/// burst of the sound server's events gives one call on the queue, 0.4 s after its first event.
class AudioDeviceListWatcher {
public:
    static constexpr double coalesceDelay = 0.4;

    AudioDeviceListWatcher(std::shared_ptr<AudioSystem> audio, std::shared_ptr<SerialQueue> queue);
    ~AudioDeviceListWatcher();

    /// Starts (or restarts) watching; `onChange` runs on the queue.
    void start(std::function<void()> onChange);
    /// Stops watching; a call already scheduled still comes once.
    void stop();

private:
    void onEvent(AudioSystemEvent event);

    std::shared_ptr<AudioSystem> audio_;
    std::shared_ptr<SerialQueue> queue_;
    std::unique_ptr<AudioSubscription> subscription_;
    std::function<void()> onChange_;
    std::shared_ptr<QueueTimer> scheduled_;
    bool pending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavrel
