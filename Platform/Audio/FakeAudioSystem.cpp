/*
 * Stands in for a sound server with lists in memory. Opening a capture or playback makes a shared
 * record that both the returned handle and the system's list hold, so a test can still inspect it
 * after the handle is gone. Samples go from deliver through handOver to the capture's callback, on
 * its queue if it has one; events go from emitEvent to each listener's queue. The system's lock
 * guards the lists, and each capture and playback has a lock of its own. The system's lock is not
 * recursive, so it is released before events are sent or callbacks run.
 */
#include "Platform/Audio/FakeAudioSystem.hpp"

#include <algorithm>

namespace kavrel {

// What the code under test owns. Destroying it stops the capture, but the record stays in the
// system's list. The base class is built before capture_, so the constructor can still read the
// pointer it then moves from.
class FakeCaptureHandle final : public AudioCapture {
public:
    explicit FakeCaptureHandle(std::shared_ptr<FakeAudioSystem::Capture> capture)
        : AudioCapture(capture->sampleRate(), capture->microphoneChannels(), capture->tapChannels()),
          capture_(std::move(capture)) {}
    ~FakeCaptureHandle() override { stop(); }
    void stop() override { capture_->stop(); }
    bool soundArrived() const override { return capture_->soundArrived(); }
    bool followsDefaultDevices() const override { return capture_->followsDevices_; }
    bool switchMicrophone(const std::string& source) override { return capture_->switchMicrophone(source); }

private:
    std::shared_ptr<FakeAudioSystem::Capture> capture_;
};

namespace {
// Ties a listener's registration to this object's lifetime: the destructor runs the removal it was
// given.
class FakeSubscription final : public AudioSubscription {
public:
    explicit FakeSubscription(std::function<void()> remove) : remove_(std::move(remove)) {}
    ~FakeSubscription() override { remove_(); }

private:
    std::function<void()> remove_;
};
}  // namespace

bool FakeAudioSystem::Capture::switchMicrophone(const std::string& source) {
    std::lock_guard guard(lock_);
    // The request is noted even when the switch is refused; only an accepted one changes the name.
    // The name is not looked up among the sources, and the channel count stays as it was at
    // opening.
    microphoneSwitches_.push_back(source);
    if (switchesMicrophone_) {
        microphoneName_ = source;
    }
    return switchesMicrophone_;
}

std::vector<std::string> FakeAudioSystem::Capture::microphoneSwitches() const {
    std::lock_guard guard(lock_);
    return microphoneSwitches_;
}

bool FakeAudioSystem::Capture::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

// Deliveries hold this lock while they run the callback, so once this returns on another thread
// the callback is not entered again. The lock is recursive, which lets the callback stop its own
// capture.
void FakeAudioSystem::Capture::stop() {
    std::lock_guard guard(lock_);  // waits for a delivery under way on another thread
    running_ = false;
}

bool FakeAudioSystem::Capture::deliver(const std::vector<float>& microphone, const std::vector<float>& tap) {
    // The microphone sets the block's length when one was requested, otherwise the tap does: 960
    // samples in 2 channels make 480 frames. The floor of 1 keeps a channel count of 0 from
    // dividing by zero.
    const int frames = request_.microphone.has_value() ? static_cast<int>(microphone.size()) / std::max(microphoneChannels_, 1)
                                                       : static_cast<int>(tap.size()) / std::max(tapChannels_, 1);
    return handOver(microphone, true, tap, frames);
}

void FakeAudioSystem::Capture::setAge(double seconds) {
    std::lock_guard guard(lock_);
    age_ = seconds;
}

void FakeAudioSystem::Capture::arrive() {
    std::lock_guard guard(lock_);
    // An arrival after stopping does not count, but one from before it stays on record.
    arrived_ = running_ || arrived_;
}

bool FakeAudioSystem::Capture::soundArrived() const {
    std::lock_guard guard(lock_);
    return arrived_;
}

bool FakeAudioSystem::Capture::deliverWithoutMicrophone(int frames, const std::vector<float>& tap) {
    return handOver({}, false, tap, frames);
}

// True means the block was accepted, not that the callback saw it: a capture stopped before its
// queue reaches the work drops the block there.
bool FakeAudioSystem::Capture::handOver(std::vector<float> microphone, bool microphoneRecorded, std::vector<float> tap,
                                        int frames) {
    if (!isRunning()) {
        return false;
    }
    arrive();
    const bool hasMicrophone = request_.microphone.has_value();
    const bool hasTap = request_.tap.has_value();
    // Beside a microphone the tap is padded or cut to the same number of frames: for 480 frames in
    // 2 channels, 100 samples grow to 960. A tap on its own keeps its samples, and is filled with
    // silence only when it came empty.
    if (hasTap && (hasMicrophone || tap.empty())) {
        tap.resize(static_cast<std::size_t>(frames * tapChannels_), 0.0f);
    }
    // The work owns the samples, so the pointers in the blocks hold until the callback returns and
    // no longer. It refers to the capture by plain pointer, which the system's list keeps alive.
    auto work = [this, microphone = std::move(microphone), microphoneRecorded, tap = std::move(tap), frames,
                 hasMicrophone, hasTap] {
        // Held through the callback, so that stop can wait for it. The running state and the age
        // are read here, when the work runs, not when the block was delivered.
        std::lock_guard guard(lock_);
        if (!running_ || !callback_) {
            return;
        }
        AudioBlock blocks[2];
        std::size_t used = 0;
        if (hasMicrophone) {
            // A null pointer with the full frame count says the microphone is missing for this
            // stretch. The microphone's block comes first when there is one, so the tap is at
            // index 1 beside it and at index 0 alone.
            blocks[used++] = {microphoneRecorded ? microphone.data() : nullptr, microphoneChannels_, frames, age_};
        }
        if (hasTap) {
            blocks[used++] = {tap.data(), tapChannels_, frames, age_};
        }
        callback_(std::span<const AudioBlock>(blocks, used));
    };
    // Without a queue the sound is handed over on the delivering thread, as the server's own
    // thread would.
    if (queue_) {
        queue_->async(std::move(work));
    } else {
        work();
    }
    return true;
}

bool FakeAudioSystem::Capture::deliverConstant(int frames, float microphoneValue, float tapValue) {
    std::vector<float> microphone;
    std::vector<float> tap;
    if (request_.microphone) {
        // Sized in samples, which deliver divides back into frames: 480 frames in 2 channels are
        // 960 values.
        microphone.assign(static_cast<std::size_t>(frames * microphoneChannels_), microphoneValue);
    }
    if (request_.tap) {
        tap.assign(static_cast<std::size_t>(frames * tapChannels_), tapValue);
    }
    return deliver(microphone, tap);
}

FakeAudioSystem::FakeAudioSystem() = default;

AudioDeviceInfo FakeAudioSystem::microphone(std::uint32_t index, std::string name, int channels, std::string bus,
                                            std::string description) {
    AudioDeviceInfo device;
    device.index = index;
    // Has to come before the name is moved from, since an empty description falls back to it.
    device.description = description.empty() ? name : description;
    device.name = std::move(name);
    device.channels = channels;
    device.sampleRate = 48000;
    device.bus = std::move(bus);
    device.deviceClass = "sound";
    return device;
}

AudioDeviceInfo FakeAudioSystem::output(std::uint32_t index, std::string name, int channels, std::string bus,
                                        std::string description) {
    AudioDeviceInfo device = microphone(index, std::move(name), channels, std::move(bus), std::move(description));
    // Built from device.name because the parameter has been moved from: "speakers" gives
    // "speakers.monitor". This sets only the name; a test that needs the monitor as a source lists
    // it itself.
    device.monitorSourceName = device.name + ".monitor";
    return device;
}

std::vector<AudioDeviceInfo> FakeAudioSystem::sources() {
    std::lock_guard guard(lock_);
    return sources_;
}

std::vector<AudioDeviceInfo> FakeAudioSystem::sinks() {
    std::lock_guard guard(lock_);
    return sinks_;
}

std::optional<AudioServerDefaults> FakeAudioSystem::defaults() {
    std::lock_guard guard(lock_);
    return defaults_;
}

std::vector<PlaybackStreamInfo> FakeAudioSystem::playbackStreams() {
    std::lock_guard guard(lock_);
    return playbackStreams_;
}

std::vector<RecordStreamInfo> FakeAudioSystem::recordStreams() {
    std::lock_guard guard(lock_);
    return recordStreams_;
}

void FakeAudioSystem::setRecordStreams(std::vector<RecordStreamInfo> streams) {
    {
        std::lock_guard guard(lock_);
        recordStreams_ = std::move(streams);
    }
    // Sent after the block above has released the lock, because emitEvent takes the same one.
    emitEvent(AudioSystemEvent::recordStreamsChanged);
}

std::expected<void, AudioSystemError> FakeAudioSystem::setDefaultSink(const std::string& name) {
    {
        std::lock_guard guard(lock_);
        // Noted before the outcome is known, so refused and repeated requests are listed as well.
        setDefaultSinkCalls_.push_back(name);
        if (failSetDefaultSink_) {
            return std::unexpected(AudioSystemError{1, "set default output"});
        }
        if (!defaults_) {
            defaults_ = AudioServerDefaults{};
        }
        // Choosing the present default succeeds without an event, unlike changeDefaultSink, which
        // reports even an unchanged name.
        if (defaults_->defaultSinkName == name) {
            return {};
        }
        defaults_->defaultSinkName = name;
    }
    emitEvent(AudioSystemEvent::defaultOutputChanged);
    return {};
}

std::unique_ptr<AudioSubscription> FakeAudioSystem::subscribe(std::shared_ptr<SerialQueue> queue,
                                                              std::function<void(AudioSystemEvent)> listener) {
    // Shared by the map entry and the copies emitEvent makes, so clearing it also silences events
    // already queued.
    auto alive = std::make_shared<bool>(true);
    int id = 0;
    {
        std::lock_guard guard(lock_);
        id = nextListener_++;
        listeners_.emplace(id, Listener{std::move(queue), std::move(listener), alive});
    }
    // Keeps a plain pointer to the system, which therefore has to outlive its subscriptions.
    return std::make_unique<FakeSubscription>([this, id] {
        std::lock_guard guard(lock_);
        if (auto it = listeners_.find(id); it != listeners_.end()) {
            *it->second.alive = false;
            listeners_.erase(it);
        }
    });
}

std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> FakeAudioSystem::openCapture(
    const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) {
    auto capture = std::make_shared<Capture>();
    {
        std::lock_guard guard(lock_);
        ++openAttempts_;
        // With failOnlyTaps_ set, an open without a tap neither fails nor uses up one of the
        // failures left.
        if (failuresLeft_ > 0 && (!failOnlyTaps_ || request.tap)) {
            --failuresLeft_;
            return std::unexpected(failure_);
        }
        capture->request_ = request;
        int rate = request.sampleRate;
        if (request.microphone) {
            // As a real server's layer: a monitor of an output is no microphone.
            const std::string name = request.microphone->empty() && defaults_ ? defaults_->defaultSourceName
                                                                               : *request.microphone;
            // An empty requested name has become the default source's by now. A source that
            // monitors an output is passed over even if its name matches.
            const auto found = std::find_if(sources_.begin(), sources_.end(), [&](const AudioDeviceInfo& source) {
                return source.name == name && !source.monitorOfSink;
            });
            if (found != sources_.end() && found->channels >= 1) {
                capture->microphoneName_ = name;
                capture->microphoneChannels_ = found->channels;
                if (rate <= 0) {
                    rate = found->sampleRate;
                }
            } else if (request.microphoneMayBeMissing && request.tap) {
                // Opens for the tap's sake: the microphone part stays, with one channel and an
                // empty name. Without a tap to record, a missing microphone is an error.
                capture->microphoneChannels_ = 1;
            } else {
                return std::unexpected(AudioSystemError{5, "microphone " + name});
            }
        }
        if (request.tap) {
            const auto found = std::find_if(sinks_.begin(), sinks_.end(), [&](const AudioDeviceInfo& sink) {
                return defaults_ && sink.name == defaults_->defaultSinkName;
            });
            if (found == sinks_.end()) {
                return std::unexpected(AudioSystemError{5, "system audio tap: no default output"});
            }
            capture->tapChannels_ = request.tapChannels > 0 ? request.tapChannels : found->channels;
            // The request's rate wins, then the microphone's, then the output's: with none
            // requested, a microphone at 44100 and an output at 48000 run at 44100.
            if (rate <= 0) {
                rate = found->sampleRate;
            }
        }
        capture->sampleRate_ = forcedRate_.value_or(rate > 0 ? rate : 48000);
        // Copied at opening, so changing these settings later leaves open captures as they are.
        capture->followsDevices_ = followsDevices_;
        capture->switchesMicrophone_ = switchesMicrophone_;
        capture->queue_ = std::move(queue);
        capture->callback_ = std::move(callback);
        // Listed only once it is complete; an open that failed shows in openAttempts but not here.
        captures_.push_back(capture);
    }
    auto handle = std::make_unique<FakeCaptureHandle>(capture);
    // Outside the lock, because without a queue the callback runs right here and may call into the
    // system. It can then see its first block before the caller has the handle.
    if (deliverOnOpen_) {
        capture->deliverConstant(480, 0.0f, 0.0f);
    }
    return handle;
}

// Replaces the list without telling listeners, and open captures keep the channels and rate they
// took from the old one.
void FakeAudioSystem::setSources(std::vector<AudioDeviceInfo> sources) {
    std::lock_guard guard(lock_);
    sources_ = std::move(sources);
}

void FakeAudioSystem::setSinks(std::vector<AudioDeviceInfo> sinks) {
    std::lock_guard guard(lock_);
    sinks_ = std::move(sinks);
}

void FakeAudioSystem::setPlaybackStreams(std::vector<PlaybackStreamInfo> streams) {
    std::lock_guard guard(lock_);
    playbackStreams_ = std::move(streams);
}

void FakeAudioSystem::setDefaults(std::optional<AudioServerDefaults> defaults) {
    std::lock_guard guard(lock_);
    defaults_ = std::move(defaults);
}

void FakeAudioSystem::changeDefaultSource(const std::string& name) {
    {
        std::lock_guard guard(lock_);
        if (!defaults_) {
            defaults_ = AudioServerDefaults{};
        }
        defaults_->defaultSourceName = name;
    }
    emitEvent(AudioSystemEvent::defaultInputChanged);
}

void FakeAudioSystem::changeDefaultSink(const std::string& name) {
    {
        std::lock_guard guard(lock_);
        if (!defaults_) {
            defaults_ = AudioServerDefaults{};
        }
        defaults_->defaultSinkName = name;
    }
    emitEvent(AudioSystemEvent::defaultOutputChanged);
}

void FakeAudioSystem::emitEvent(AudioSystemEvent event) {
    std::vector<Listener> current;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, listener] : listeners_) {
            // Copied so that the lock is free again before anything is queued. Listeners need a
            // queue, unlike captures.
            current.push_back(listener);
        }
    }
    for (const auto& listener : current) {
        listener.queue->async([this, listener, event] {
            bool alive = false;
            {
                std::lock_guard guard(lock_);
                // Asked again when the queue gets here, since the subscription may have ended
                // after the event was sent. The callback then runs without the lock and may use
                // the system freely.
                alive = *listener.alive;
            }
            if (alive) {
                listener.callback(event);
            }
        });
    }
}

void FakeAudioSystem::failOpens(AudioSystemError error, int times, bool onlyTaps) {
    std::lock_guard guard(lock_);
    failure_ = std::move(error);
    // Counts down with each failed open; at 0 opens work again. A new call replaces what was left
    // of the last.
    failuresLeft_ = times;
    failOnlyTaps_ = onlyTaps;
}

std::vector<std::shared_ptr<FakeAudioSystem::Capture>> FakeAudioSystem::captures() const {
    std::lock_guard guard(lock_);
    return captures_;
}

std::shared_ptr<FakeAudioSystem::Capture> FakeAudioSystem::lastCapture() const {
    std::lock_guard guard(lock_);
    return captures_.empty() ? nullptr : captures_.back();
}

int FakeAudioSystem::runningCaptureCount() const {
    // Works on a copy, so the system's lock is not held while each capture's own is taken. A
    // callback holds its capture's lock and may ask for the system's; nesting them the other way
    // round here could deadlock.
    const auto all = captures();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const auto& capture) { return capture->isRunning(); }));
}

int FakeAudioSystem::openAttempts() const {
    std::lock_guard guard(lock_);
    return openAttempts_;
}

std::vector<std::string> FakeAudioSystem::setDefaultSinkCalls() const {
    std::lock_guard guard(lock_);
    return setDefaultSinkCalls_;
}

int FakeAudioSystem::listenerCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(listeners_.size());
}

bool FakeAudioSystem::Playback::isRunning() const {
    std::lock_guard guard(lock_);
    return running_;
}

// Runs the callback on the calling thread under the playback's lock. That lock is not recursive,
// so the callback must not stop its own playback.
std::vector<float> FakeAudioSystem::Playback::render(int frames) {
    std::lock_guard guard(lock_);
    if (!running_ || frames <= 0) {
        return {};
    }
    // Starts as silence, so whatever the callback leaves unwritten stays 0; 480 frames in 2
    // channels make 960 samples.
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(request_.channels), 0.0f);
    if (render_) {
        render_(samples.data(), frames, request_.channels);
    }
    return samples;
}

void FakeAudioSystem::Playback::stop() {
    std::lock_guard guard(lock_);
    running_ = false;
    // Lets go of whatever the callback had captured, though the playback itself stays listed.
    render_ = nullptr;
}

class FakePlaybackHandle final : public AudioPlayback {
public:
    explicit FakePlaybackHandle(std::shared_ptr<FakeAudioSystem::Playback> playback) : playback_(std::move(playback)) {}
    ~FakePlaybackHandle() override { stop(); }
    void stop() override { playback_->stop(); }

private:
    std::shared_ptr<FakeAudioSystem::Playback> playback_;
};

std::expected<std::unique_ptr<AudioPlayback>, AudioSystemError> FakeAudioSystem::openPlayback(
    const PlaybackRequest& request, AudioRenderCallback render) {
    if (failPlayback_) {
        return std::unexpected(AudioSystemError{5, "playback stream " + request.name});
    }
    auto playback = std::make_shared<Playback>();
    // Needs no lock yet: nobody else can reach the playback until it is in the list.
    playback->request_ = request;
    playback->render_ = std::move(render);
    {
        std::lock_guard guard(lock_);
        playbacks_.push_back(playback);
    }
    return std::make_unique<FakePlaybackHandle>(playback);
}

std::vector<std::shared_ptr<FakeAudioSystem::Playback>> FakeAudioSystem::playbacks() const {
    std::lock_guard guard(lock_);
    return playbacks_;
}

}  // namespace kavrel
