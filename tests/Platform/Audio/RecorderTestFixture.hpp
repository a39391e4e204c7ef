/*
 * Runs a recorder against a fake sound server and records what it reports, so that tests can steer
 * sound and time by hand. Tests set up `audio`, start the recorder and feed its open captures,
 * mostly through `play()`, which also advances the scheduler. Chunks, state changes, errors and
 * levels come back through handlers into vectors guarded by `lock`, and the counting helpers read
 * them under the same lock. A test that replaces `audio` has to call `makeRecorder()` again.
 */
#pragma once

#include "KavrelCore/Support/CoreLogger.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "tests/support/AudioAnalysis.hpp"
#include "tests/support/ChunkCollectingBackend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace kavrel {

/// A recorder over the fake sound server, on a hand-driven clock, with every event it reports.
class RecorderTest : public ::testing::Test {
public:
    using Chunk = audiotest::ChunkCollectingBackend::Chunk;

protected:
    // The clock starts 50 years of 365 days after the epoch rather than at zero. By default a
    // sleeper waits until a test advances the clock.
    explicit RecorderTest(ManualClock::SleepMode mode = ManualClock::SleepMode::waitsForAdvance)
        : clock(std::make_shared<ManualClock>(Date{} + std::chrono::hours(24 * 365 * 50), mode)) {
        audio->setSources({FakeAudioSystem::microphone(1, "mic", 1, "usb", "USB Microphone"),
                           FakeAudioSystem::microphone(2, "headset", 2, "bluetooth", "Headset")});
        audio->setSinks({FakeAudioSystem::output(0, "speakers", 2, "pci", "Speakers"),
                         FakeAudioSystem::output(3, "hdmi", 2, "", "HDMI")});
        // A recording started with an empty microphone id therefore uses "mic"; "headset" and
        // "hdmi" are there to be chosen or switched to.
        audio->setDefaults(AudioServerDefaults{"speakers", "mic"});
        audio->deliverOnOpen(true);
        recorder = makeRecorder();
    }

    /// A recorder over `audio`, reporting into this fixture; on `recorderClock` when given (it
    /// must tell the time of `clock`), otherwise on `clock`.
    std::shared_ptr<NativeCaptureRecorder> makeRecorder(std::shared_ptr<Clock> recorderClock = nullptr) {
        NativeCaptureRecorder::Environment environment;
        environment.audio = audio;
        environment.clock = recorderClock ? std::move(recorderClock) : clock;
        // This queue and those from `makeQueue` share the scheduler that `play()` advances, so
        // their work keeps step with the sound.
        environment.processingQueue = scheduler->makeQueue("processing");
        environment.makeQueue = [this](const std::string& name) { return scheduler->makeQueue(name); };
        // This and the next callback read the fixture's fields when called, so a test can change
        // `tapDisabled` or `runningApps` after the recorder is made.
        environment.audioTapDisabled = [this] { return tapDisabled; };
        environment.runningApplications = [this] { return runningApps; };
        auto made = NativeCaptureRecorder::make(backend.worker, logger, environment);
        RecorderEventHandlers handlers;
        handlers.onAudioChunk = [this](const AudioChunkEvent& event) {
            std::lock_guard guard(lock);
            chunkEvents.push_back(event);
            // Takes the backend's lock while holding `lock`; code that needs both must take them
            // in this order or risk a deadlock. Sequence 3 adds "event 3" to the backend's own
            // list, which shows where the event fell among its other entries.
            std::lock_guard backendGuard(backend.lock_);
            backend.order.push_back("event " + std::to_string(event.sequence));
        };
        handlers.onStateChange = [this](const RecorderStateChange& change) {
            std::lock_guard guard(lock);
            states.push_back(change);
        };
        handlers.onAudioError = [this](const AudioErrorEvent& error) {
            std::lock_guard guard(lock);
            errors.push_back(error);
        };
        handlers.onLevel = [this](double mic, double sys) {
            std::lock_guard guard(lock);
            levels.emplace_back(mic, sys);
        };
        made->setEventHandlers(handlers);
        return made;
    }

    static StartRecordingInput input(SystemAudioMode mode, std::string microphone = "",
                                     std::optional<std::string> target = std::nullopt) {
        StartRecordingInput value;
        value.recordingId = "rec-1";
        value.supabaseUrl = "https://backend.invalid";
        value.microphoneDeviceId = std::move(microphone);
        value.systemAudioMode = mode;
        value.systemAudioTargetId = std::move(target);
        return value;
    }

    /// The captures now open, by kind; the newest where two are (a capture that records on
    /// until the one opened after it delivers).
    std::shared_ptr<FakeAudioSystem::Capture> running(bool microphone, bool tap) const {
        const auto captures = audio->captures();
        for (auto it = captures.rbegin(); it != captures.rend(); ++it) {
            const auto& capture = *it;
            // Both flags must match exactly: `running(true, false)` passes over a capture that
            // records microphone and tap together. A microphone given as an empty string still
            // counts as one, since only its presence is tested.
            if (capture->isRunning() && capture->request().microphone.has_value() == microphone &&
                capture->request().tap.has_value() == tap) {
                return capture;
            }
        }
        return nullptr;
    }

    /// `seconds` of sound in 20 ms blocks into whatever records the microphone (and the tap),
    /// moving the clock along.
    void play(double seconds, float microphoneLevel = 0.3f, float systemLevel = 0.1f) {
        // Rounds to the nearest whole block: 9 s gives 450 blocks.
        const int blocks = static_cast<int>(seconds * 50 + 0.5);
        for (int i = 0; i < blocks; ++i) {
            // Looked up anew for each block, because a restart or switch during the playing can
            // replace the captures. The combined capture comes first, then the microphone on its
            // own.
            auto microphoneCapture = running(true, true);
            if (!microphoneCapture) {
                microphoneCapture = running(true, false);
            }
            auto systemCapture = running(false, true);
            if (microphoneCapture) {
                // One fiftieth of the sample rate is 20 ms, 960 frames at 48000 Hz. Starting at
                // `played_` lets the tone run on smoothly from block to block at that rate.
                std::vector<float> mic = audiotest::sine(1000, microphoneLevel, microphoneCapture->sampleRate(),
                                                         static_cast<std::size_t>(microphoneCapture->sampleRate() / 50),
                                                         played_);
                std::vector<float> interleaved;
                for (const float sample : mic) {
                    // A real microphone always hears a little noise besides the tone.
                    noise_ = noise_ * 1664525u + 1013904223u;
                    // The top 24 bits divided by 2^24 give 0 up to just under 1, so the hiss lies
                    // between -0.01 and 0.01. A level of 0 gets none and stays pure digital
                    // silence.
                    const float hiss = microphoneLevel > 0 ? (static_cast<float>(noise_ >> 8) / 16777216.0f - 0.5f) * 0.02f : 0.0f;
                    // Repeats the sample for every channel: with two channels, samples a and b
                    // become a, a, b, b.
                    interleaved.insert(interleaved.end(), static_cast<std::size_t>(microphoneCapture->microphoneChannels()),
                                       sample + hiss);
                }
                std::vector<float> tap;
                if (microphoneCapture->request().tap) {
                    // The tap gets a constant level instead of a tone, and as many frames as the
                    // microphone block.
                    tap.assign(mic.size() * static_cast<std::size_t>(microphoneCapture->tapChannels()), systemLevel);
                }
                microphoneCapture->deliver(interleaved, tap);
            }
            if (systemCapture) {
                systemCapture->deliver({}, std::vector<float>(960, systemLevel));
            }
            played_ += 960;
            // Time moves even when nothing is recording, so timers still fire during a gap.
            scheduler->advance(0.02);
        }
    }

    /// Waits in real time for what a restart does on its own thread.
    static bool eventually(const std::function<bool()>& condition) {
        // Gives up after at least 10 s of real time. The manual clock does not move here, so a
        // test must advance it first if the awaited work sleeps on it.
        for (int i = 0; i < 5000; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::vector<Chunk> enqueuedChunks() { return backend.chunks(); }

    /// Chunks announced so far, over every recording of the test.
    std::size_t chunkCount() {
        std::lock_guard guard(lock);
        return chunkEvents.size();
    }

    std::vector<std::int64_t> enqueuedSequences() {
        std::vector<std::int64_t> sequences;
        for (const auto& chunk : enqueuedChunks()) {
            sequences.push_back(chunk.sequence);
        }
        return sequences;
    }

    int countStates(RecorderState state, std::optional<std::string> reason = std::nullopt) {
        std::lock_guard guard(lock);
        // Without a reason every change to `state` counts; with one, only changes that carry
        // exactly that reason.
        return static_cast<int>(std::count_if(states.begin(), states.end(), [&](const RecorderStateChange& change) {
            return change.state == state && (!reason || change.reason == reason);
        }));
    }

    int countErrors(const std::string& code) {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count_if(errors.begin(), errors.end(), [&](const AudioErrorEvent& error) { return error.code == code; }));
    }

    bool logged(const std::string& text) {
        const auto entries = logger->allEntries();
        // The whole message has to be equal; a part of it is not enough.
        return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == text; });
    }

    // Declared first because the initialisers of `scheduler` and `logger` below use it, and
    // members are initialised in the order of declaration.
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    // Runs on the system clock, so advancing `clock` does not move the backend's time.
    audiotest::ChunkCollectingBackend backend{std::make_shared<SystemClock>()};
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(clock, 10000);
    bool tapDisabled = false;
    std::vector<std::vector<std::string>> runningApps;
    std::shared_ptr<NativeCaptureRecorder> recorder;

    // Guards the four vectors below, which handlers may fill from another thread. It is not
    // recursive, so do not call `chunkCount()`, `countStates()` or `countErrors()` while holding
    // it.
    std::mutex lock;
    std::vector<AudioChunkEvent> chunkEvents;
    std::vector<RecorderStateChange> states;
    std::vector<AudioErrorEvent> errors;
    std::vector<std::pair<double, double>> levels;
    // Carried over between calls of `play()`, as is `noise_`, whose fixed seed makes the hiss the
    // same in each run.
    std::size_t played_ = 0;
    std::uint32_t noise_ = 12345;
};

}  // namespace kavrel
