#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

class SystemAudioLevelProbe;

/// Lets a user see, outside any recording, that the microphone and the computer's own sound
/// arrive, and hear a short tone on the output. Three independent testers: a microphone monitor
/// (a record stream on the chosen input, channel 0 measured), a probe of the other programs'
/// sound (our own tone never counts), and a 440 Hz tone of 0.8 s on the default output.
///
/// Every call and every change signal is on the UI thread; nothing fails towards the caller,
/// each failure ends in a flag. Streams are built and torn down on one queue shared by all
/// controllers, so a start overtaken by a newer start, a stop or the controller's end never
/// leaves a stream running.
class AudioTestController : public QObject {
    Q_OBJECT

public:
    /// What the controller works with; tests hand in fakes and hand-driven queues.
    struct Services {
        std::shared_ptr<AudioSystem> audio;      ///< absent: every tester fails to start
        std::shared_ptr<SerialQueue> main;       ///< the UI thread
        std::shared_ptr<SerialQueue> engine;     ///< builds, starts and stops every stream
        /// Where the streams' sound arrives and is measured; absent: on the sound server's own
        /// thread as it arrives.
        std::shared_ptr<SerialQueue> delivery;
        std::shared_ptr<Clock> clock;            ///< monotonic: level throttles and the silence decay
        /// Marks an audio test as listening to the microphone while the hold lives.
        std::function<std::shared_ptr<void>()> holdAudioTest;
        /// The process environment.
        std::function<std::optional<std::string>(const char* name)> environment;

        /// The process's own: its one sound server connection (once installed), the UI thread,
        /// the shared queues, meeting detection and the real environment.
        static Services process();
        /// Called once by the composition root with the process's audio layer.
        static void installProcessAudio(std::shared_ptr<AudioSystem> audio);
    };

    static constexpr double levelInterval = 1.0 / 12.0;
    static constexpr double toneSeconds = 0.8;
    static constexpr double toneFrequency = 440.0;
    static constexpr double decayInterval = 0.5;
    static constexpr double silenceAfter = 0.6;

    explicit AudioTestController(QObject* parent = nullptr);
    AudioTestController(Services services, QObject* parent);
    /// Stops every stream before the controller goes, so no callback reaches it afterwards.
    ~AudioTestController() override;

    double micLevel() const { return micLevel_; }
    double systemLevel() const { return systemLevel_; }
    /// The microphone monitor is starting or running.
    bool micActive() const { return micActive_; }
    bool systemProbeActive() const { return systemProbeActive_; }
    bool playingTestSound() const { return playingTestSound_; }

    /// Starts the monitor on the input with this UID, or moves it there; an empty or unknown UID
    /// means the default input.
    void startMicMonitor(const std::string& deviceUID);
    void stopMicMonitor();
    /// Stops any probe, then probes the other programs' sound. The fallback (a plain monitor
    /// without the silence decay) runs when the tap is switched off by the environment and
    /// `allowScreenCaptureFallback` is true.
    void startSystemProbe(bool allowScreenCaptureFallback);
    void stopSystemProbe();
    /// Plays the tone once; ignored while it plays.
    void playTestTone();

signals:
    void micLevelChanged(double level);
    void systemLevelChanged(double level);
    void micActiveChanged(bool active);
    void systemProbeActiveChanged(bool active);
    void playingTestSoundChanged(bool playing);

private:
    struct Shared;

    void setMicLevel(double level);
    void setSystemLevel(double level);
    void setMicActive(bool active);
    void setSystemProbeActive(bool active);
    void setPlayingTestSound(bool playing);
    void micStarted(std::uint64_t generation, std::shared_ptr<AudioCapture> capture);
    void probeStarted(std::uint64_t generation, std::shared_ptr<SystemAudioLevelProbe> probe, bool withDecay);
    void probeLevel(double level);
    void armSilenceDecay();
    void cancelSilenceDecay();
    void decayTick();
    void stopTone();

    Services services_;
    std::shared_ptr<Shared> shared_;

    double micLevel_ = 0;
    double systemLevel_ = 0;
    bool micActive_ = false;
    bool systemProbeActive_ = false;
    bool playingTestSound_ = false;

    std::shared_ptr<AudioCapture> micCapture_;
    std::shared_ptr<void> audioTestHold_;
    std::shared_ptr<SystemAudioLevelProbe> probe_;
    /// Runs only while the probe's level shows sound.
    std::shared_ptr<QueueTimer> silenceDecayTimer_;
    bool decayWanted_ = false;
    Date lastRMSAt_{};
    std::shared_ptr<AudioPlayback> tone_;
    std::shared_ptr<QueueTimer> toneTimer_;
};

}  // namespace kavrel
