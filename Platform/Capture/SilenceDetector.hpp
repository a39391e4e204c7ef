#pragma once

namespace kavrel {

/// Counts microphone buffers in a row that were silent while the computer was quiet too, and
/// says when to warn: at every 500th such buffer. Not locked: its owner does.
class SilenceDetector {
public:
    static constexpr int threshold = 500;
    static constexpr double microphoneRMSLimit = 0.001;
    static constexpr double systemLevelLimit = 0.01;

    /// True when this buffer completes another run of silent buffers.
    bool observe(double microphoneRMS, double systemLevel);
    void reset() { silentBufferCount_ = 0; }
    int silentBufferCount() const { return silentBufferCount_; }

private:
    int silentBufferCount_ = 0;
};

}  // namespace kavrel
