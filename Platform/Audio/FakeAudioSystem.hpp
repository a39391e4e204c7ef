#pragma once

#include "Platform/Audio/AudioSystem.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace kavrel {

/// A sound server kept in memory, for tests. The test sets its devices and defaults, changes
/// them (which sends the events a server would), makes captures fail, and delivers sound into
/// the captures that are open; deliveries run on the capture's queue like real ones.
class FakeAudioSystem final : public AudioSystem {
public:
    /// One capture the code opened.
    class Capture {
    public:
        const CaptureRequest& request() const { return request_; }
        int sampleRate() const { return sampleRate_; }
        int microphoneChannels() const { return microphoneChannels_; }
        int tapChannels() const { return tapChannels_; }
        /// The source the microphone records, by name; empty when it started without one.
        const std::string& microphoneName() const { return microphoneName_; }
        bool isRunning() const;

        /// Hands one block to the capture's callback on its queue: `microphone` interleaved in
        /// the microphone's channels, `tap` in the tap's (either may be empty when the capture
        /// has no such part; a tap block shorter than the microphone's is padded with silence).
        /// False when the capture is not running.
        bool deliver(const std::vector<float>& microphone, const std::vector<float>& tap = {});
        /// Like `deliver`, but every sample is `value`: `frames` frames of each part present.
        bool deliverConstant(int frames, float microphoneValue, float tapValue);
        /// Hands over `frames` frames with the microphone missing (its block without samples)
        /// and `tap` (padded with silence) when the capture has a tap.
        bool deliverWithoutMicrophone(int frames, const std::vector<float>& tap = {});
        /// Every later delivery says its sound was recorded this long before (seconds).
        void setAge(double seconds);
        /// Its streams delivered sound that it holds for now: it is alive, nothing is handed over
        /// yet. (Every delivery counts as such an arrival as well.)
        void arrive();
        bool soundArrived() const;
        /// The inputs its owner asked it to switch its microphone to, in order (a capture that
        /// follows the devices itself, see `followDevicesInCaptures`).
        std::vector<std::string> microphoneSwitches() const;

    private:
        friend class FakeAudioSystem;
        friend class FakeCaptureHandle;
        void stop();
        bool handOver(std::vector<float> microphone, bool microphoneRecorded, std::vector<float> tap, int frames);
        bool switchMicrophone(const std::string& source);

        CaptureRequest request_;
        std::string microphoneName_;
        int sampleRate_ = 48000;
        int microphoneChannels_ = 0;
        int tapChannels_ = 0;
        std::shared_ptr<SerialQueue> queue_;
        AudioCaptureCallback callback_;
        mutable std::recursive_mutex lock_;
        bool running_ = true;
        bool arrived_ = false;
        double age_ = 0;
        bool followsDevices_ = false;
        bool switchesMicrophone_ = false;
        std::vector<std::string> microphoneSwitches_;
    };

    /// One playback the code opened.
    class Playback {
    public:
        const PlaybackRequest& request() const { return request_; }
        bool isRunning() const;
        /// Asks the playback for `frames` frames, as the server would; empty once stopped.
        std::vector<float> render(int frames);

    private:
        friend class FakeAudioSystem;
        friend class FakePlaybackHandle;
        void stop();

        PlaybackRequest request_;
        AudioRenderCallback render_;
        mutable std::mutex lock_;
        bool running_ = true;
    };

    FakeAudioSystem();

    std::vector<AudioDeviceInfo> sources() override;
    std::vector<AudioDeviceInfo> sinks() override;
    std::optional<AudioServerDefaults> defaults() override;
    std::vector<PlaybackStreamInfo> playbackStreams() override;
    std::vector<RecordStreamInfo> recordStreams() override;
    std::expected<void, AudioSystemError> setDefaultSink(const std::string& name) override;
    int ownProcessId() const override { return 4242; }
    std::unique_ptr<AudioSubscription> subscribe(std::shared_ptr<SerialQueue> queue,
                                                 std::function<void(AudioSystemEvent)> listener) override;
    std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> openCapture(
        const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) override;
    std::expected<std::unique_ptr<AudioPlayback>, AudioSystemError> openPlayback(const PlaybackRequest& request,
                                                                                AudioRenderCallback render) override;

    // What the test arranges.
    void setSources(std::vector<AudioDeviceInfo> sources);
    void setSinks(std::vector<AudioDeviceInfo> sinks);
    void setPlaybackStreams(std::vector<PlaybackStreamInfo> streams);
    /// Sets the record streams and reports the change to the listeners.
    void setRecordStreams(std::vector<RecordStreamInfo> streams);
    /// Absent: the server cannot be asked.
    void setDefaults(std::optional<AudioServerDefaults> defaults);
    /// Changes the default input or output as a user would, and reports it to the listeners.
    void changeDefaultSource(const std::string& name);
    void changeDefaultSink(const std::string& name);
    /// Sends an event to every listener.
    void emitEvent(AudioSystemEvent event);
    /// The next `times` opens fail with `error` (with `onlyTaps`, only opens that include a tap
    /// count and fail).
    void failOpens(AudioSystemError error, int times = 1'000'000, bool onlyTaps = false);
    /// Makes `openPlayback` fail.
    void failPlayback(bool fail) { failPlayback_ = fail; }
    /// Makes `setDefaultSink` fail.
    void failSetDefaultSink(bool fail) { failSetDefaultSink_ = fail; }
    /// Captures then run at this rate whatever they ask for (a device that cannot change rate).
    void forceSampleRate(std::optional<int> rate) { forcedRate_ = rate; }
    /// Every capture then delivers one block of silence as soon as it is open, as a running
    /// device soon does.
    void deliverOnOpen(bool deliver) { deliverOnOpen_ = deliver; }
    /// Captures opened from now on say they follow the default devices themselves, as PipeWire's
    /// own streams do; their `switchMicrophone` answers `switchesMicrophone`.
    void followDevicesInCaptures(bool follows, bool switchesMicrophone = true) {
        followsDevices_ = follows;
        switchesMicrophone_ = switchesMicrophone;
    }

    // What the test reads.
    std::vector<std::shared_ptr<Capture>> captures() const;
    std::shared_ptr<Capture> lastCapture() const;
    int runningCaptureCount() const;
    int openAttempts() const;
    std::vector<std::string> setDefaultSinkCalls() const;
    int listenerCount() const;
    std::vector<std::shared_ptr<Playback>> playbacks() const;

    /// A microphone, an output and their monitor, the usual start of a test.
    static AudioDeviceInfo microphone(std::uint32_t index, std::string name, int channels = 1,
                                      std::string bus = "usb", std::string description = "");
    static AudioDeviceInfo output(std::uint32_t index, std::string name, int channels = 2, std::string bus = "pci",
                                  std::string description = "");

private:
    struct Listener {
        std::shared_ptr<SerialQueue> queue;
        std::function<void(AudioSystemEvent)> callback;
        std::shared_ptr<bool> alive;
    };

    mutable std::mutex lock_;
    std::vector<AudioDeviceInfo> sources_;
    std::vector<AudioDeviceInfo> sinks_;
    std::vector<PlaybackStreamInfo> playbackStreams_;
    std::vector<RecordStreamInfo> recordStreams_;
    std::optional<AudioServerDefaults> defaults_;
    std::vector<std::shared_ptr<Capture>> captures_;
    std::vector<std::shared_ptr<Playback>> playbacks_;
    std::atomic<bool> failPlayback_ = false;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
    int openAttempts_ = 0;
    int failuresLeft_ = 0;
    bool failOnlyTaps_ = false;
    AudioSystemError failure_;
    bool failSetDefaultSink_ = false;
    std::optional<int> forcedRate_;
    std::atomic<bool> deliverOnOpen_ = false;
    std::atomic<bool> followsDevices_ = false;
    std::atomic<bool> switchesMicrophone_ = false;
    std::vector<std::string> setDefaultSinkCalls_;
};

}  // namespace kavrel
