#include "Kavrel/Features/Shared/AudioTestController.hpp"

#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "Platform/Audio/SineTone.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/Capture/AudioDevices.hpp"
#include "Platform/Capture/AudioLevel.hpp"
#include "Platform/Capture/SystemAudioLevelProbe.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace kavrel {

namespace {

/// A stream the engine has opened and the UI thread has not taken yet, with the start it
/// belongs to.
template <class Stream>
struct Opened {
    std::uint64_t generation = 0;
    std::shared_ptr<Stream> stream;
};

}  // namespace

/// What the queued work shares with the controller. `owner` is read and cleared on the UI
/// thread only; the generations tell queued work whether it is still wanted.
///
/// A stream on its way from the engine to the UI thread waits here, not in the call that tells
/// the UI thread: that call may never run (the application ends first), and the toolkit then
/// deletes it inside its own event-queue lock, which the sound server's thread needs to post a
/// level. Kept here, the controller's end finds and stops it.
struct AudioTestController::Shared {
    AudioTestController* owner = nullptr;
    std::atomic<std::uint64_t> micGeneration = 0;
    std::atomic<std::uint64_t> probeGeneration = 0;
    std::atomic<std::uint64_t> toneGeneration = 0;

    std::mutex lock;
    bool ended = false;  // the controller has gone: nothing more is handed over
    Opened<AudioCapture> mic;
    Opened<SystemAudioLevelProbe> probe;
    Opened<AudioPlayback> tone;

    /// Keeps `stream` of start `generation` for the UI thread; false when nobody will take it
    /// (the controller has gone or a newer start or a stop came), and the caller stops it.
    template <class Stream>
    bool handOver(Opened<Stream> Shared::*slot, const std::atomic<std::uint64_t>& current, std::uint64_t generation,
                  const std::shared_ptr<Stream>& stream) {
        std::shared_ptr<Stream> overtaken;
        {
            std::lock_guard guard(lock);
            if (ended || current != generation) return false;
            overtaken = std::exchange((this->*slot).stream, stream);
            (this->*slot).generation = generation;
        }
        if (overtaken) overtaken->stop();  // an older start's, never taken
        return true;
    }

    /// The stream start `generation` handed over, unless something else took it.
    template <class Stream>
    std::shared_ptr<Stream> take(Opened<Stream> Shared::*slot, std::uint64_t generation) {
        std::lock_guard guard(lock);
        if ((this->*slot).generation != generation) return nullptr;
        return std::exchange((this->*slot).stream, nullptr);
    }
};

namespace {

std::shared_ptr<AudioSystem>& processAudio() {
    static std::shared_ptr<AudioSystem> audio;
    return audio;
}

/// The RMS of channel 0 of a block, whatever its channel count; absent for an empty block.
std::optional<double> channelZeroRMS(const AudioBlock& block) {
    if (block.samples == nullptr || block.frames <= 0 || block.channels <= 0) {
        return std::nullopt;
    }
    double sum = 0;
    for (int frame = 0; frame < block.frames; ++frame) {
        const double sample = block.samples[static_cast<std::size_t>(frame) * static_cast<std::size_t>(block.channels)];
        sum += sample * sample;
    }
    return std::sqrt(sum / block.frames);
}

/// Lets a level through at most every `interval`; touched only where the sound is delivered.
struct Throttle {
    std::optional<Date> last;
    bool admits(Date now, double interval) {
        if (last && secondsBetween(*last, now) < interval) {
            return false;
        }
        last = now;
        return true;
    }
};

/// Keeps a source that stays silent from waking the UI thread again and again: the meter
/// already shows silence. Any level with sound is passed on, even a repeated one, so the
/// silence decay sees that sound still arrives. Touched only where the sound is delivered.
struct SilenceFilter {
    bool silent = false;
    bool passes(double level) {
        const bool wasSilent = std::exchange(silent, level == 0);
        return !(wasSilent && silent);
    }
};

}  // namespace

AudioTestController::Services AudioTestController::Services::process() {
    // One queue for every controller's streams, so that a teardown always precedes the next build.
    static const std::shared_ptr<SerialQueue> engine = ThreadQueue::make("kavrel-audiotest");
    Services services;
    services.audio = processAudio();
    services.main = MainThreadQueue::make();
    services.engine = engine;
    // The levels are measured on the sound server's own thread as the sound arrives: a hop
    // through a queue of our own would wake a second thread for every fragment.
    services.delivery = nullptr;
    services.clock = std::make_shared<MonotonicClock>();
    services.holdAudioTest = [] { return MeetingDetectionService::shared().holdAudioTest(); };
    services.environment = [](const char* name) { return MockBackendSettings::processEnvironment(name); };
    return services;
}

void AudioTestController::Services::installProcessAudio(std::shared_ptr<AudioSystem> audio) {
    processAudio() = std::move(audio);
}

AudioTestController::AudioTestController(QObject* parent) : AudioTestController(Services::process(), parent) {}

AudioTestController::AudioTestController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

AudioTestController::~AudioTestController() {
    shared_->owner = nullptr;
    ++shared_->micGeneration;
    ++shared_->probeGeneration;
    ++shared_->toneGeneration;
    if (silenceDecayTimer_) silenceDecayTimer_->cancel();
    if (toneTimer_) toneTimer_->cancel();
    // What the engine opened and the UI thread has not taken yet goes with the rest.
    std::shared_ptr<AudioCapture> openedMic;
    std::shared_ptr<SystemAudioLevelProbe> openedProbe;
    std::shared_ptr<AudioPlayback> openedTone;
    {
        std::lock_guard guard(shared_->lock);
        shared_->ended = true;
        openedMic = std::exchange(shared_->mic.stream, nullptr);
        openedProbe = std::exchange(shared_->probe.stream, nullptr);
        openedTone = std::exchange(shared_->tone.stream, nullptr);
    }
    // Stopped here rather than on the queue: when these return no callback runs any more.
    for (const auto& capture : {micCapture_, openedMic}) {
        if (capture) capture->stop();
    }
    for (const auto& probe : {probe_, openedProbe}) {
        if (probe) probe->stop();
    }
    for (const auto& tone : {tone_, openedTone}) {
        if (tone) tone->stop();
    }
    audioTestHold_.reset();
}

void AudioTestController::startMicMonitor(const std::string& deviceUID) {
    const std::uint64_t generation = ++shared_->micGeneration;
    setMicActive(true);
    std::shared_ptr<AudioCapture> old = std::move(micCapture_);
    micCapture_.reset();
    services_.engine->async([old, deviceUID, generation, shared = shared_, audio = services_.audio,
                             main = services_.main, engine = services_.engine, delivery = services_.delivery,
                             clock = services_.clock] {
        if (old) old->stop();
        if (shared->micGeneration != generation) {
            return;  // overtaken: the newer start or the stop owns the state now
        }
        std::shared_ptr<AudioCapture> capture;
        if (audio) {
            CaptureRequest request;
            // An unknown input counts as the default one.
            const bool known = !deviceUID.empty() && AudioDevices(audio).device(deviceUID, true).has_value();
            request.microphone = known ? deviceUID : std::string();
            request.sampleRate = 0;  // the source's own rate and channels: nothing resampled or mixed
            auto throttle = std::make_shared<Throttle>();
            auto silence = std::make_shared<SilenceFilter>();
            auto opened = audio->openCapture(
                request, delivery,
                [throttle, silence, shared, generation, main, clock](std::span<const AudioBlock> blocks) {
                    if (blocks.empty()) {
                        return;
                    }
                    const auto rms = channelZeroRMS(blocks.front());
                    if (!rms || !throttle->admits(clock->now(), levelInterval)) {
                        return;  // later blocks within the interval are dropped, not averaged
                    }
                    const double level = AudioLevel::fromRMS(*rms);
                    if (!silence->passes(level)) {
                        return;
                    }
                    main->async([shared, generation, level] {
                        if (shared->owner != nullptr && shared->micGeneration == generation) {
                            shared->owner->setMicLevel(level);
                        }
                    });
                });
            if (opened) {
                capture = std::shared_ptr<AudioCapture>(std::move(*opened));
            }
        }
        if (capture && !shared->handOver(&Shared::mic, shared->micGeneration, generation, capture)) {
            capture->stop();  // a stop or the end came while this start waited for the server
            return;
        }
        if (!capture && shared->micGeneration != generation) return;
        main->async([shared, generation, engine] {
            auto capture = shared->take(&Shared::mic, generation);
            if (shared->owner == nullptr || shared->micGeneration != generation) {
                if (capture) engine->async([capture] { capture->stop(); });
                return;
            }
            shared->owner->micStarted(generation, capture);
        });
    });
}

void AudioTestController::micStarted(std::uint64_t, std::shared_ptr<AudioCapture> capture) {
    if (!capture) {
        audioTestHold_.reset();
        setMicActive(false);
        return;
    }
    micCapture_ = std::move(capture);
    if (!audioTestHold_ && services_.holdAudioTest) {
        audioTestHold_ = services_.holdAudioTest();
    }
}

void AudioTestController::stopMicMonitor() {
    ++shared_->micGeneration;
    std::shared_ptr<AudioCapture> capture = std::move(micCapture_);
    micCapture_.reset();
    setMicActive(false);
    setMicLevel(0);
    audioTestHold_.reset();
    if (capture) {
        services_.engine->async([capture] { capture->stop(); });
    }
}

void AudioTestController::startSystemProbe(bool allowScreenCaptureFallback) {
    stopSystemProbe();
    const std::uint64_t generation = ++shared_->probeGeneration;
    const bool tapAllowed =
        !services_.environment || services_.environment("KAVREL_DISABLE_AUDIO_TAP").value_or("") != "1";
    if (!tapAllowed && !allowScreenCaptureFallback) {
        return;
    }
    // Without the tap the fallback is a plain monitor of the other programs: the same stream,
    // without the silence decay.
    services_.engine->async([generation, withDecay = tapAllowed, shared = shared_, audio = services_.audio,
                             main = services_.main, engine = services_.engine, delivery = services_.delivery,
                             clock = services_.clock] {
        if (shared->probeGeneration != generation || !audio) {
            return;
        }
        auto probe = std::make_shared<SystemAudioLevelProbe>(
            [shared, generation, main, silence = std::make_shared<SilenceFilter>()](double rms) {
                const double level = AudioLevel::fromRMS(rms);
                if (!silence->passes(level)) {
                    return;
                }
                main->async([shared, generation, level] {
                    if (shared->owner != nullptr && shared->probeGeneration == generation) {
                        shared->owner->probeLevel(level);
                    }
                });
            },
            audio, clock, delivery);
        if (!probe->start()) {
            if (shared->probeGeneration != generation) probe->stop();
            return;
        }
        if (!shared->handOver(&Shared::probe, shared->probeGeneration, generation, probe)) {
            probe->stop();
            return;
        }
        main->async([shared, generation, engine, withDecay] {
            auto probe = shared->take(&Shared::probe, generation);
            if (!probe) return;  // taken by the controller's end
            if (shared->owner == nullptr || shared->probeGeneration != generation) {
                engine->async([probe] { probe->stop(); });
                return;
            }
            shared->owner->probeStarted(generation, probe, withDecay);
        });
    });
}

void AudioTestController::probeStarted(std::uint64_t, std::shared_ptr<SystemAudioLevelProbe> probe, bool withDecay) {
    probe_ = std::move(probe);
    setSystemProbeActive(true);
    decayWanted_ = withDecay;
    lastRMSAt_ = services_.clock->now();
    cancelSilenceDecay();
    armSilenceDecay();
}

void AudioTestController::probeLevel(double level) {
    lastRMSAt_ = services_.clock->now();
    setSystemLevel(level);
    armSilenceDecay();
}

void AudioTestController::armSilenceDecay() {
    // The decay only has work while the meter shows sound; at zero it would wake the UI thread
    // twice a second for nothing.
    if (!decayWanted_ || systemLevel_ == 0 || silenceDecayTimer_) {
        return;
    }
    silenceDecayTimer_ = services_.main->every(decayInterval, decayInterval, [shared = shared_] {
        if (shared->owner != nullptr) shared->owner->decayTick();
    });
}

void AudioTestController::cancelSilenceDecay() {
    if (silenceDecayTimer_) {
        silenceDecayTimer_->cancel();
        silenceDecayTimer_.reset();
    }
}

void AudioTestController::decayTick() {
    if (secondsBetween(lastRMSAt_, services_.clock->now()) > silenceAfter && systemLevel_ != 0) {
        setSystemLevel(0);
    }
    if (systemLevel_ == 0) {
        cancelSilenceDecay();
    }
}

void AudioTestController::stopSystemProbe() {
    ++shared_->probeGeneration;
    decayWanted_ = false;
    cancelSilenceDecay();
    std::shared_ptr<SystemAudioLevelProbe> probe = std::move(probe_);
    probe_.reset();
    if (probe) {
        services_.engine->async([probe] { probe->stop(); });
    }
    setSystemProbeActive(false);
    setSystemLevel(0);
}

void AudioTestController::playTestTone() {
    if (playingTestSound_) {
        return;
    }
    setPlayingTestSound(true);
    const std::uint64_t generation = ++shared_->toneGeneration;
    services_.engine->async([generation, shared = shared_, audio = services_.audio, main = services_.main,
                             engine = services_.engine] {
        if (shared->toneGeneration != generation || !audio) {
            return;
        }
        PlaybackRequest request;
        request.name = "Kavrey test tone";
        request.sampleRate = 48000;
        request.channels = 1;  // the server spreads it over every channel of the output
        auto tone = std::make_shared<SineTone>(toneFrequency, 0.25, request.sampleRate);
        auto opened = audio->openPlayback(request, [tone](float* samples, int frames, int channels) {
            tone->render(samples, frames, channels);
        });
        if (!opened) {
            return;  // no sound; the flag still drops when the tone's time is up
        }
        std::shared_ptr<AudioPlayback> playback(std::move(*opened));
        if (!shared->handOver(&Shared::tone, shared->toneGeneration, generation, playback)) {
            playback->stop();
            return;
        }
        main->async([shared, generation, engine] {
            auto playback = shared->take(&Shared::tone, generation);
            if (!playback) return;  // taken by the controller's end
            if (shared->owner == nullptr || shared->toneGeneration != generation) {
                engine->async([playback] { playback->stop(); });
                return;
            }
            shared->owner->tone_ = playback;
        });
    });
    toneTimer_ = services_.main->after(toneSeconds, [shared = shared_] {
        if (shared->owner != nullptr) shared->owner->stopTone();
    });
}

void AudioTestController::stopTone() {
    ++shared_->toneGeneration;
    toneTimer_.reset();
    std::shared_ptr<AudioPlayback> tone = std::move(tone_);
    tone_.reset();
    if (tone) {
        services_.engine->async([tone] { tone->stop(); });
    }
    setPlayingTestSound(false);
}

void AudioTestController::setMicLevel(double level) {
    if (micLevel_ == level) return;
    micLevel_ = level;
    emit micLevelChanged(level);
}

void AudioTestController::setSystemLevel(double level) {
    if (systemLevel_ == level) return;
    systemLevel_ = level;
    emit systemLevelChanged(level);
}

void AudioTestController::setMicActive(bool active) {
    if (micActive_ == active) return;
    micActive_ = active;
    emit micActiveChanged(active);
}

void AudioTestController::setSystemProbeActive(bool active) {
    if (systemProbeActive_ == active) return;
    systemProbeActive_ = active;
    emit systemProbeActiveChanged(active);
}

void AudioTestController::setPlayingTestSound(bool playing) {
    if (playingTestSound_ == playing) return;
    playingTestSound_ = playing;
    emit playingTestSoundChanged(playing);
}

}  // namespace kavrel
