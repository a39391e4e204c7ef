/*
 * Records a microphone, the sound of other programs, or both, through PulseAudio record streams,
 * and passes each piece with its arrival time to one `CaptureTimeLine`, which was given the
 * caller's queue and callback. `open` starts the microphone and lets `reconcileTap` choose the
 * streams for the tap; later snapshots come in through `reconcile`, which replaces streams as
 * devices and programs come and go. The microphone paces the capture while it records, otherwise
 * the default output's monitor does. The streams and flags are used with the connection's lock
 * held, and after `stop` no snapshot changes them any more.
 */
#include "Platform/Audio/PulseCapture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace kavrel {

namespace {
// The most frames one block may have, however long a block the request asks for: at 48000 Hz about
// 0.17 seconds.
constexpr std::size_t maxFramesPerBlock = 8192;
// The server hands sound over in fragments this long (or shorter, when another program asks the
// device for less): every wake-up costs more than the sound it carries.
constexpr double readSeconds = 0.1;
// How often the server is asked when it recorded the streams' frames (on PipeWire).
constexpr double serverTimingSeconds = 0.5;

/// Seconds of the monotonic clock: when sound arrived, and when it is handed over.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Sets up the time line but opens no stream; `open` does that afterwards, when there is an object
// for the streams' callbacks to refer to.
PulseCapture::PulseCapture(Environment environment, const CaptureRequest& request, int sampleRate,
                           int microphoneChannels, int tapChannels, bool microphoneOpen,
                           std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback)
    : AudioCapture(sampleRate, microphoneChannels, tapChannels),
      environment_(std::move(environment)),
      wantedMicrophone_(request.microphone.value_or("")),
      tap_(request.tap),
      blockSeconds_(request.blockSeconds > 0 ? request.blockSeconds : 0.02),
      hasMicrophone_(request.microphone.has_value()) {
    CaptureTimeLine::Layout layout;
    layout.sampleRate = sampleRate;
    layout.hasMicrophone = hasMicrophone_;
    layout.microphoneChannels = microphoneChannels;
    // Differs from `hasMicrophone` when a microphone was asked for but is missing at the start:
    // the layout has a place for it, though nothing records there yet.
    layout.microphoneOpen = microphoneOpen;
    layout.hasTap = request.tap.has_value();
    layout.tapChannels = tapChannels;
    // 0.02 seconds at 48000 Hz give 960 frames. A block of one second would be 48000 frames and is
    // cut to 8192; a tiny one still gets 1 frame.
    layout.blockFrames = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(blockSeconds_ * sampleRate)), 1,
                                                 maxFramesPerBlock);
    // The time line gets the same clock that stamps the arrivals below, so that its own readings
    // can be compared with them.
    timeLine_ = CaptureTimeLine::make(layout, std::move(queue), std::move(callback), &steadySeconds);
    // May be null, so each use tests it first.
    trace_ = CaptureTrace::open(steadySeconds());
}

// Must be called with the connection's lock held. The sample rate is the first one known of the
// request's, the microphone's, the default output's and finally 48000: with none requested, a
// microphone at 44100 and an output at 48000, the capture runs at 44100. After a failure nothing
// has been handed to the caller's callback.
std::expected<std::unique_ptr<PulseCapture>, AudioSystemError> PulseCapture::open(
    Environment environment, const CaptureRequest& request, const std::optional<AudioDeviceInfo>& microphone,
    const PulseSnapshot& snapshot, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) {
    if (!request.microphone && !request.tap) {
        return std::unexpected(AudioSystemError{PA_ERR_INVALID, "capture without microphone or tap"});
    }
    int microphoneChannels = 0;
    int sampleRate = request.sampleRate;
    if (request.microphone) {
        if (microphone && microphone->channels >= 1) {
            microphoneChannels = microphone->channels;
            if (sampleRate <= 0) {
                sampleRate = microphone->sampleRate;
            }
        } else if (request.microphoneMayBeMissing && request.tap) {
            microphoneChannels = 1;  // whatever input comes later is mixed to this
        } else {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "microphone"});
        }
    }
    int tapChannels = 0;
    if (request.tap) {
        const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
        // A tap needs the monitor of the default output at the start, so without one the opening
        // fails even if the microphone would work.
        if (output == nullptr || output->monitorSourceName.empty()) {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "system audio tap: no default output"});
        }
        // Without a wish in the request the tap takes the output's channels, but at least one.
        tapChannels = request.tapChannels > 0 ? request.tapChannels : std::max(output->channels, 1);
        if (sampleRate <= 0) {
            sampleRate = output->sampleRate;
        }
    }
    if (sampleRate <= 0) {
        sampleRate = 48000;
    }
    const bool microphoneOpen = request.microphone && microphone;
    std::unique_ptr<PulseCapture> capture(new PulseCapture(std::move(environment), request, sampleRate,
                                                           microphoneChannels, tapChannels, microphoneOpen,
                                                           std::move(queue), std::move(callback)));
    if (microphoneOpen) {
        // Waits for the stream to be ready: at the start a microphone that does not open fails the
        // whole capture, while `reconcileMicrophone` later just tries again.
        if (auto opened = capture->openMicrophone(*microphone, true); !opened) {
            capture->abandon();
            return std::unexpected(opened.error());
        }
    }
    capture->reconcileTap(snapshot);
    if (request.tap) {
        // `reconcileTap` does not wait for the streams it opens, so the waiting is done here. Only
        // the monitor is waited for, not the streams of single programs, and it may be absent
        // because it is not needed or because it could not be opened.
        PulseRecordStream* monitor = capture->monitorStream_.get();
        const bool settled = monitor == nullptr || capture->environment_.connection->waitUntil([monitor] {
            return monitor->isReady() || monitor->hasFailed();
        });
        // A missing or failed monitor matters only if it paces the capture or is the sound the tap
        // records. With a working microphone and a tap of selected programs, the capture goes
        // ahead without it.
        if (!settled || (capture->needsMonitor_ && (monitor == nullptr || monitor->hasFailed()))) {
            // Read before `abandon`, because closing the streams talks to the server and may
            // change the last error.
            const int error = capture->environment_.connection->lastError();
            capture->abandon();
            return std::unexpected(AudioSystemError{error, "system audio tap"});
        }
    }
    return capture;
}

// Asks for the capture's own rate and channels whatever the source has, so a replacement
// microphone does not change the format the caller gets. On failure `microphoneStream_` is left as
// it was.
std::expected<void, AudioSystemError> PulseCapture::openMicrophone(const AudioDeviceInfo& source, bool waitUntilReady) {
    PulseRecordStream::Options options;
    options.name = "Kavrey microphone";
    options.device = source.name;
    options.sampleRate = sampleRate();
    options.channels = microphoneChannels();
    options.deviceChannels = source.channels;
    options.channelMap = source.channelMap;
    // At least as long as a block: blocks of 0.02 seconds still arrive in pieces of 0.1, blocks of
    // 0.25 in pieces of 0.25.
    options.fragmentSeconds = std::max(readSeconds, blockSeconds_);
    // Never moved by the server: when this source goes, the server would move the stream to its
    // new default input, which may be a monitor of an output.
    options.dontMove = true;
    auto stream = PulseRecordStream::open(
        *environment_.connection, options,
        [this](const float* samples, std::size_t frames) { onMicrophone(samples, frames); }, waitUntilReady);
    if (!stream) {
        return std::unexpected(stream.error());
    }
    microphoneStream_ = std::move(*stream);
    return {};
}

PulseCapture::~PulseCapture() { stop(); }

// May be called again; a later call only reaches `finish`. The order matters: the flag keeps
// `reconcile` out, the round trip brings in sound already sent, and only then are the streams
// closed. On the loop's own thread the round trip is left out, as waiting there would block the
// very thread that has to bring the answer.
void PulseCapture::stop() {
    {
        PulseConnection::Locked locked(*environment_.connection);
        if (!stopped_) {
            stopped_ = true;  // no reconcile from here on
            // What the server sent already (the loop may have rested on it) is part of the capture.
            if (!environment_.connection->inLoopThread()) {
                (void)environment_.connection->roundTrip();
            }
            closeStreams();
            // Comes after the streams are closed, when nothing more can arrive, so that what still
            // waits in the time line is all there is to release.
            timeLine_->releaseAll();
            if (environment_.forget) {
                // Still under the lock, which guards the set this capture is taken out of.
                environment_.forget(this);
            }
        }
    }
    // Outside the lock, so the connection's loop is not held up by what the time line does to
    // finish.
    timeLine_->finish();
}

// Gives up a capture that failed to open. `forget` is not called, since `openCapture` registers a
// capture only after `open` has succeeded.
void PulseCapture::abandon() {
    // Nothing was handed out yet, and nothing of it is to be: the destructor's stop finds it
    // stopped and neither hands over what waited nor asks the server for more.
    closeStreams();
    stopped_ = true;
}

// Leaves the time line's entries alone, unlike `closeMonitor`: it is used only when the capture is
// ending.
void PulseCapture::closeStreams() {
    microphoneStream_.reset();
    monitorStream_.reset();
    playbackStreams_.clear();
}

// Removes the stream and its entry in the time line together, so that a monitor opened later can
// be added under the same key.
void PulseCapture::closeMonitor() {
    if (monitorStream_) {
        monitorStream_.reset();
        timeLine_->removeStream(CaptureTimeLine::monitorKey);
    }
}

// Called with the connection's lock held. The microphone comes first, because `reconcileTap` asks
// whether it paces the capture, and a microphone just found lost changes what the monitor is
// needed for.
void PulseCapture::reconcile(const PulseSnapshot& snapshot) {
    if (stopped_) {
        return;
    }
    reconcileMicrophone(snapshot);
    reconcileTap(snapshot);
}

// Acts only when there is no working microphone stream. A running one is therefore kept when the
// default input changes, and also when it is a substitute and the wanted source comes back.
void PulseCapture::reconcileMicrophone(const PulseSnapshot& snapshot) {
    if (!hasMicrophone_ || (microphoneStream_ && !microphoneStream_->hasFailed())) {
        return;
    }
    if (microphoneStream_) {
        // Its source went away: the monitor paces the capture until an input is back.
        microphoneStream_.reset();
        timeLine_->microphoneLost();
    }
    // The same source when it is back, else the default input when it is a real one.
    const AudioDeviceInfo* source = wantedMicrophone_.empty() ? nullptr : snapshot.microphoneNamed(wantedMicrophone_);
    // A default input that is a monitor gives null here too. The microphone then stays closed
    // until a later snapshot has a real one.
    if (source == nullptr) {
        source = snapshot.microphoneNamed(snapshot.defaults.defaultSourceName);
    }
    if (source != nullptr) {
        (void)openMicrophone(*source, false);  // on failure the next change tries again
    }
}

// First works out from the snapshot which streams there should be, then closes those that no
// longer fit and opens those that are missing. Streams that still fit are left running, so it can
// be called for any change on the server without a gap in their sound.
void PulseCapture::reconcileTap(const PulseSnapshot& snapshot) {
    const bool microphonePaces = hasMicrophone_ && timeLine_->microphonePaces();
    if (!tap_ && (!hasMicrophone_ || microphonePaces)) {
        closeMonitor();  // no tap, and no need of a clock
        return;
    }
    const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
    // A stream without a process id counts as another program's.
    const auto isOwn = [this](const PlaybackStreamInfo& stream) {
        return stream.processId && *stream.processId == environment_.ownProcessId;
    };
    // True when the monitor's sound is itself what the tap wants; false when the monitor serves
    // only as a clock.
    bool monitorIsContent = false;
    std::map<std::uint32_t, std::uint32_t> wanted;  // playback stream -> its sink
    // The monitor records all that the output plays, so it will do only while this program plays
    // nothing there. Say output 3 plays our stream 7 and the others' 8 and 9: `wanted` becomes 8
    // -> 3 and 9 -> 3. Once 7 ends, the monitor becomes the content and those two are closed.
    if (tap_ && tap_->scope == SystemTapDescription::Scope::allOtherPrograms) {
        const bool ownPlaysThere = output != nullptr && std::any_of(snapshot.playbackStreams.begin(),
                                                                    snapshot.playbackStreams.end(),
                                                                    [&](const PlaybackStreamInfo& stream) {
                                                                        return stream.sinkIndex == output->index &&
                                                                               isOwn(stream);
                                                                    });
        monitorIsContent = output != nullptr && !ownPlaysThere;
        if (output != nullptr && ownPlaysThere) {
            for (const auto& stream : snapshot.playbackStreams) {
                if (stream.sinkIndex == output->index && !isOwn(stream)) {
                    wanted.emplace(stream.index, stream.sinkIndex);
                }
            }
        }
    } else if (tap_) {
        // Selected programs are followed on whichever output they play, and our own streams are
        // left out even if `includes` would accept them.
        for (const auto& stream : snapshot.playbackStreams) {
            if (!isOwn(stream) && tap_->includes && tap_->includes(stream)) {
                wanted.emplace(stream.index, stream.sinkIndex);
            }
        }
    }

    // Without a microphone that records, the default output's monitor paces the capture, even
    // when it is not what the tap records.
    const bool needMonitor = output != nullptr && (!microphonePaces || monitorIsContent);
    // Does not ask whether there is an output, unlike `needMonitor`: `open` uses it to tell that a
    // required monitor is missing.
    needsMonitor_ = !microphonePaces || monitorIsContent;
    const std::string monitorDevice = output != nullptr ? output->monitorSourceName : "";
    const double tapReadSeconds = std::max(readSeconds, blockSeconds_);
    // Another default output has another monitor name, so the old stream is closed here and a new
    // one opened below.
    if (!needMonitor || (monitorStream_ && (monitorStream_->hasFailed() || monitorStream_->options().device != monitorDevice))) {
        closeMonitor();
    }
    monitorIsContent_ = monitorIsContent;
    // A monitor that stays open can change its part from clock to content or back, so this is told
    // on every pass and not only when a stream is opened.
    timeLine_->setMonitorIsContent(monitorIsContent);
    if (needMonitor && !monitorStream_) {
        PulseRecordStream::Options options;
        options.name = tap_ && !tap_->name.empty() ? tap_->name : "Kavrey system audio";
        options.device = monitorDevice;
        options.sampleRate = sampleRate();
        // A capture without a tap has no tap channels, yet may need the monitor as its clock, and
        // a stream needs at least one channel.
        options.channels = std::max(tapChannels(), 1);
        options.deviceChannels = output->channels;
        options.channelMap = output->channelMap;
        options.fragmentSeconds = tapReadSeconds;
        options.dontMove = true;
        auto stream = PulseRecordStream::open(
            *environment_.connection, options,
            [this](const float* samples, std::size_t frames) { onTapStream(CaptureTimeLine::monitorKey, samples, frames); },
            false);
        // On failure `monitorStream_` stays empty, and the next snapshot leads to another attempt.
        if (stream) {
            monitorStream_ = std::move(*stream);
            timeLine_->addStream(CaptureTimeLine::monitorKey);
        }
    }

    for (auto it = playbackStreams_.begin(); it != playbackStreams_.end();) {
        const auto want = wanted.find(it->first);
        // A program moved to another output keeps its stream number but has a new sink. If stream
        // 8 goes from sink 3 to 5, its recording is closed here and opened again below on the
        // monitor of 5.
        if (want == wanted.end() || want->second != it->second.sinkIndex || it->second.stream->hasFailed()) {
            timeLine_->removeStream(it->first);
            it = playbackStreams_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [index, sinkIndex] : wanted) {
        if (playbackStreams_.contains(index)) {
            continue;
        }
        const AudioDeviceInfo* sink = snapshot.sinkNumbered(sinkIndex);
        // The program is passed over for now; as it is not entered in `playbackStreams_`, the next
        // snapshot tries it again.
        if (sink == nullptr || sink->monitorSourceName.empty()) {
            continue;
        }
        PulseRecordStream::Options options;
        options.name = tap_->name.empty() ? "Kavrey system audio" : tap_->name;
        options.device = sink->monitorSourceName;
        options.sampleRate = sampleRate();
        options.channels = tapChannels();
        options.deviceChannels = sink->channels;
        options.channelMap = sink->channelMap;
        // Narrows the recording to this one stream; the sink's monitor alone would bring
        // everything played there.
        options.playbackStream = index;
        options.fragmentSeconds = tapReadSeconds;
        options.dontMove = true;
        const std::uint64_t key = index;
        auto stream = PulseRecordStream::open(
            *environment_.connection, options,
            [this, key](const float* samples, std::size_t frames) { onTapStream(key, samples, frames); }, false);
        if (stream) {
            timeLine_->addStream(key);
            playbackStreams_.emplace(index, TapStream{std::move(*stream), sinkIndex});
        }
    }
}

// Runs as sound comes in from the microphone's stream; the arrival time is taken before the time
// line does its work.
void PulseCapture::onMicrophone(const float* samples, std::size_t frames) {
    // A flag on its own: no other data is read on the strength of it, so relaxed order is enough.
    soundArrived_.store(true, std::memory_order_relaxed);
    const double now = steadySeconds();
    if (trace_) {
        trace_->arrived(CaptureTimeLine::microphoneKey, now, frames);
    }
    timeLine_->microphoneArrived(samples, frames, now);
    askServerTimingWhenDue(now);
    // Tested after the piece has gone to the time line, since that sound may be what lets the
    // microphone pace again. Closing the monitor here, in the microphone's callback, also avoids
    // destroying a stream from within its own callback.
    if (monitorStream_ && !monitorIsContent_ && timeLine_->microphonePaces()) {
        closeMonitor();  // it only paced the capture while the microphone was missing
    }
}

// Serves the monitor and the single programs' streams alike, told apart by `key`. A monitor that
// is only a clock passes its sound on too; the time line knows from `setMonitorIsContent` what it
// is for.
void PulseCapture::onTapStream(std::uint64_t key, const float* samples, std::size_t frames) {
    soundArrived_.store(true, std::memory_order_relaxed);
    const double now = steadySeconds();
    if (trace_) {
        trace_->arrived(key, now, frames);
    }
    timeLine_->streamArrived(key, samples, frames, now);
    askServerTimingWhenDue(now);
}

// Whichever stream brings sound first after the time is up asks for all of them, so their timings
// are from about the same moment. After asking at 10.0 seconds, arrivals before 10.5 return at
// once. On a plain PulseAudio server it does nothing.
void PulseCapture::askServerTimingWhenDue(double now) {
    if (!environment_.connection->onPipeWire() || now < nextServerTiming_ || stopped_) {
        return;
    }
    nextServerTiming_ = now + serverTimingSeconds;
    std::vector<std::pair<PulseRecordStream*, std::uint64_t>> streams;
    if (microphoneStream_ && microphoneStream_->isReady()) {
        streams.emplace_back(microphoneStream_.get(), CaptureTimeLine::microphoneKey);
    }
    if (monitorStream_ && monitorStream_->isReady()) {
        streams.emplace_back(monitorStream_.get(), CaptureTimeLine::monitorKey);
    }
    for (const auto& [index, tap] : playbackStreams_) {
        // A stream still being set up is left out of this round and joins a later one.
        if (tap.stream->isReady()) {
            streams.emplace_back(tap.stream.get(), index);
        }
    }
    std::vector<std::uint64_t> keys;
    for (const auto& entry : streams) {
        keys.push_back(entry.second);
    }
    // The time line learns the whole set of keys before the first request goes out, so an answer
    // cannot come for a key it does not expect.
    timeLine_->serverTimingAsked(keys);
    if (trace_) {
        trace_->asked(now, keys);
    }
    for (const auto& [stream, key] : streams) {
        const std::uint64_t asked = key;
        const bool sent = stream->askServerTiming([this, asked](std::optional<ServerTiming> timing) {
            if (trace_) {
                trace_->answered(steadySeconds(), asked, timing);
            }
            timeLine_->serverTimingArrived(asked, timing);
        });
        // A request that was not sent brings no answer, so an empty one is given here; otherwise
        // the time line would be left with a key it had been told to expect.
        if (!sent) {
            if (trace_) {
                trace_->answered(now, key, std::nullopt);
            }
            timeLine_->serverTimingArrived(key, std::nullopt);
        }
    }
}

}  // namespace kavrel
