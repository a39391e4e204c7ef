#include "Kavrel/Native/AudioDeviceListWatcher.hpp"

namespace kavrel {

AudioDeviceListWatcher::AudioDeviceListWatcher(std::shared_ptr<AudioSystem> audio, std::shared_ptr<SerialQueue> queue)
    : audio_(std::move(audio)), queue_(std::move(queue)) {}

AudioDeviceListWatcher::~AudioDeviceListWatcher() {
    *alive_ = false;
    stop();
    // A call still to come would find nobody: it goes with the watcher.
    if (scheduled_) scheduled_->cancel();
}

void AudioDeviceListWatcher::start(std::function<void()> onChange) {
    stop();
    onChange_ = std::move(onChange);
    if (!audio_) {
        return;
    }
    subscription_ = audio_->subscribe(queue_, [this, alive = std::weak_ptr<bool>(alive_)](AudioSystemEvent event) {
        if (auto flag = alive.lock(); flag && *flag) {
            onEvent(event);
        }
    });
}

void AudioDeviceListWatcher::stop() { subscription_.reset(); }

void AudioDeviceListWatcher::onEvent(AudioSystemEvent event) {
    if (event != AudioSystemEvent::devicesChanged && event != AudioSystemEvent::defaultInputChanged &&
        event != AudioSystemEvent::defaultOutputChanged) {
        return;
    }
    if (pending_) {
        return;
    }
    pending_ = true;
    // The call of a burst comes once, also when the watcher is stopped meanwhile.
    scheduled_ = queue_->after(coalesceDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) {
            pending_ = false;
            if (onChange_) {
                onChange_();
            }
        }
    });
}

}  // namespace kavrel
