#pragma once

#include <functional>
#include <span>
#include <string>

namespace kavrel {

/// A block of interleaved 32-bit float samples. A microphone's block without samples (null,
/// with its frames and channels) stands for a stretch in which the microphone was missing.
struct AudioBlock {
    const float* samples = nullptr;
    int channels = 0;
    int frames = 0;
    /// How long before this call its last frame was recorded, in seconds (0: just now).
    double age = 0;
};

/// What a running capture hands over, in order: the microphone's block (when it records one),
/// then the system-audio tap's block (when it has a tap). The blocks and their samples are only
/// valid during the call.
using AudioCaptureCallback = std::function<void(std::span<const AudioBlock> blocks)>;

/// A running capture: a microphone, a system-audio tap, or both delivered together.
class AudioCapture {
public:
    /// Stops the capture (as `stop()`).
    virtual ~AudioCapture() = default;

    int sampleRate() const { return sampleRate_; }
    int microphoneChannels() const { return microphoneChannels_; }
    int tapChannels() const { return tapChannels_; }

    /// Closes every stream of the capture. When it returns no callback is running or will run
    /// (unless called from inside the callback, which then finishes). Safe to call twice.
    virtual void stop() = 0;
    /// Whether any of its streams has delivered sound yet: what proves it alive. Its first
    /// hand-over comes later (a capture of several streams holds its first stretch until their
    /// times are known). Any thread.
    virtual bool soundArrived() const = 0;
    /// Whether the capture follows the default devices itself: a change of the default output
    /// moves its tap there, and `switchMicrophone` replaces its microphone's stream, each voice's
    /// stream replaced alone while the other records on. Otherwise its owner replaces the whole
    /// capture at such a change.
    virtual bool followsDefaultDevices() const { return false; }
    /// On a capture that follows the default devices: records from the named input from here
    /// on, the stream it had recording on until the new one delivers. Whether it could (the
    /// input is there and a stream of it was made).
    virtual bool switchMicrophone(const std::string& source) {
        (void)source;
        return false;
    }

protected:
    AudioCapture(int sampleRate, int microphoneChannels, int tapChannels)
        : sampleRate_(sampleRate), microphoneChannels_(microphoneChannels), tapChannels_(tapChannels) {}

private:
    int sampleRate_;
    int microphoneChannels_;
    int tapChannels_;
};

}  // namespace kavrel
