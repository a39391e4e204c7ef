#include "Platform/Audio/GraphTimeLine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrel {

namespace {
constexpr double nanosecondsPerSecond = 1e9;
/// The cycles a voice keeps to place a new stream of the same driver by its ticks: more than a
/// reader held up by the hold can lag at the shortest quantum.
constexpr std::size_t recentGraphCycles = 512;
/// The frames before a bend's first that start the resampler on the sound.
constexpr std::size_t bendHistoryFrames = 32;
/// The most a single bend moves a stream (frames): a larger error is bent over several.
constexpr std::int64_t largestBend = 48;
}  // namespace

GraphTimeLine::GraphTimeLine(Layout layout, const FFmpegLibraries* ffmpeg) : layout_(layout), ffmpeg_(ffmpeg) {
    voices_[index(Voice::microphone)].channels = layout.microphoneChannels;
    voices_[index(Voice::tap)].channels = layout.tapChannels;
    for (VoiceState& voice : voices_) {
        voice.history.assign(bendHistoryFrames * static_cast<std::size_t>(std::max(voice.channels, 1)), 0.0f);
    }
}

GraphTimeLine::~GraphTimeLine() = default;

bool GraphTimeLine::placed() const { return everPlaced_; }

const GraphTimeLine::VoiceState* GraphTimeLine::placedOther(const VoiceState& voice) const {
    if (reference_ != noVoice && &voices_[reference_] != &voice && voices_[reference_].anchored &&
        !voices_[reference_].recent.empty()) {
        return &voices_[reference_];
    }
    for (const VoiceState& other : voices_) {
        if (&other != &voice && other.anchored && !other.recent.empty()) {
            return &other;
        }
    }
    return nullptr;
}

double GraphTimeLine::placeBy(const VoiceState& voice, std::int64_t time) const {
    const Cycle& last = voice.recent.back();
    return last.place + static_cast<double>(time - last.time) * layout_.sampleRate / nanosecondsPerSecond;
}

double GraphTimeLine::placeOf(std::int64_t now) const {
    if (!everPlaced_) {
        return static_cast<double>(handed_);
    }
    if (reference_ != noVoice && !voices_[reference_].recent.empty()) {
        return placeBy(voices_[reference_], now);
    }
    return lastCycle_.place + static_cast<double>(now - lastCycle_.time) * layout_.sampleRate / nanosecondsPerSecond;
}

std::int64_t GraphTimeLine::timeOf(double place) const {
    const Cycle& last = reference_ != noVoice && !voices_[reference_].recent.empty() ? voices_[reference_].recent.back()
                                                                                      : lastCycle_;
    return last.time + static_cast<std::int64_t>(std::llround((place - last.place) * nanosecondsPerSecond / layout_.sampleRate));
}

double GraphTimeLine::landing(const VoiceState& voice) const {
    const double held = voice.resampler ? voice.resampler->held() : 0.0;
    return static_cast<double>(voice.end) + held - static_cast<double>(voice.skip);
}

double GraphTimeLine::placeNew(VoiceState& voice, const GraphPosition& position) {
    voice.sameDriver = true;
    if (const VoiceState* other = placedOther(voice)) {
        // A stream of the same driver ran the same cycles: where they lie by its ticks is exact.
        for (auto cycle = other->recent.rbegin(); cycle != other->recent.rend(); ++cycle) {
            const double ticks = static_cast<double>(position.ticks) - static_cast<double>(cycle->ticks);
            const double seconds = static_cast<double>(position.now - cycle->now) / nanosecondsPerSecond;
            if (std::abs(ticks / position.rate - seconds) < 1e-6) {
                voice.sameDriver = other->sameDriver;
                return cycle->place + ticks * layout_.sampleRate / position.rate;
            }
        }
        voice.sameDriver = false;
        return placeBy(*other, position.now + position.missed);
    }
    if (everPlaced_) {
        return lastCycle_.place +
               static_cast<double>(position.now + position.missed - lastCycle_.time) * layout_.sampleRate / nanosecondsPerSecond;
    }
    return static_cast<double>(handed_);
}

void GraphTimeLine::startStream(Voice which) {
    VoiceState& voice = voices_[index(which)];
    if (voice.channels == 0) {
        return;
    }
    endStream(which, false);
}

void GraphTimeLine::endStream(Voice which, bool missing) {
    VoiceState& voice = voices_[index(which)];
    if (voice.channels == 0) {
        return;
    }
    flushResampler(voice);
    voice.streaming = !missing;
    voice.missing = missing;
    voice.anchored = false;
    voice.skip = 0;
    voice.recent.clear();
    voice.errorSum = 0;
    voice.errorAtSum = 0;
    voice.atSum = 0;
    voice.atSquaredSum = 0;
    voice.errorCount = 0;
    voice.errorFrames = 0;
    voice.bendLeft = 0;
    voice.fillFrames = 0;
    if (reference_ == index(which)) {
        const VoiceState& other = voices_[1 - index(which)];
        reference_ = other.anchored ? 1 - index(which) : noVoice;
    }
}

void GraphTimeLine::deliver(Voice which, const GraphPosition& position, const float* samples, std::size_t frames) {
    VoiceState& voice = voices_[index(which)];
    if (voice.channels == 0 || position.rate == 0) {
        return;
    }
    if (!voice.streaming) {
        startStream(which);
    }
    const double ratio = static_cast<double>(layout_.sampleRate) / position.rate;
    if (voice.anchored) {
        const double own = (static_cast<double>(position.ticks) - static_cast<double>(voice.anchorTicks)) * ratio;
        const double gap = own - voice.fedEnd;
        // Cycles lost move the driver's time as far as its ticks; a stream moved to another
        // driver (its links changed) jumps in ticks alone.
        const Cycle& last = voice.recent.back();
        const double ticksMoved = (static_cast<double>(position.ticks) - static_cast<double>(last.ticks)) / position.rate;
        const double timeMoved = static_cast<double>(position.now - last.now) / nanosecondsPerSecond;
        const bool otherDriver = std::abs(ticksMoved - timeMoved) > driverJumpSeconds;
        if (position.ticks < voice.anchorTicks || position.rate != voice.rate || otherDriver ||
            gap < -restartSeconds * layout_.sampleRate || gap > restartSeconds * layout_.sampleRate) {
            // The driver started afresh: placed again, by the clock.
            const bool wasReference = reference_ == index(which);
            const Counts counts = voice.counts;
            endStream(which, false);
            voice.counts = counts;
            ++voice.counts.placedAgain;
            if (wasReference && reference_ == noVoice) {
                reference_ = index(which);
            }
        } else if (gap <= -toleranceFrames) {
            // A place it filled with silence just before: the graph ran the stream late, and
            // this is the sound of the next cycle after the one it missed.
            const double back = static_cast<double>(takeBackFill(voice, -gap));
            if (gap + back <= -toleranceFrames) {
                // A place it delivered already: never twice. What is left of the block carries
                // on from the last frame fed, which already stands past the places left out.
                const auto again = std::min(static_cast<std::size_t>(std::llround(-gap - back)), frames);
                voice.counts.overlapFrames += again;
                samples += again * static_cast<std::size_t>(voice.channels);
                frames -= again;
            }
        } else {
            // The silence before stays: the stream's sound goes on from the place it had.
            voice.fillFrames = 0;
            if (gap >= toleranceFrames) {
                // Cycles this stream lost: silence at their place.
                const auto lost = static_cast<std::size_t>(std::llround(gap));
                if (!voice.resampler && voice.skip == 0) {
                    voice.fillStart = voice.end;
                    voice.fillFrames = lost;
                }
                scratch_.assign(lost * static_cast<std::size_t>(voice.channels), 0.0f);
                feed(voice, scratch_.data(), lost);
                voice.counts.lostFrames += lost;
                ++voice.counts.lostStretches;
            }
        }
    }
    if (!voice.anchored) {
        const double place = placeNew(voice, position);
        voice.anchored = true;
        voice.anchorTicks = position.ticks;
        voice.rate = position.rate;
        voice.fedEnd = 0;
        if (reference_ == noVoice) {
            reference_ = index(which);
            voice.sameDriver = true;
        }
        auto target = static_cast<std::int64_t>(std::llround(place));
        if (target < 0 && handed_ == 0 && voice.end == 0) {
            // Sound from before every other stream's first, while nothing went out yet: the time
            // line starts earlier, with silence in the others before their first.
            moveStart(static_cast<std::uint64_t>(-target), voice);
            target = 0;
        }
        const auto end = static_cast<std::int64_t>(voice.end);
        if (target < end) {
            // Its old stream (or the wait for it) holds that moment already.
            const auto earlier = static_cast<std::uint64_t>(end - target);
            voice.skip = earlier;
            voice.counts.overlapFrames += earlier;
        } else if (target > end) {
            // A moment no stream of this voice recorded.
            voice.pending.appendSilence(static_cast<std::size_t>(target - end) * static_cast<std::size_t>(voice.channels));
            voice.end = static_cast<std::uint64_t>(target);
        }
        everPlaced_ = true;
    }
    if (!voice.sameDriver && reference_ != index(which)) {
        judgeDrift(voice, position);
    }
    remember(voice, position, landing(voice));
    feed(voice, samples, frames);
}

void GraphTimeLine::moveStart(std::uint64_t frames, const VoiceState& placing) {
    for (VoiceState& voice : voices_) {
        if (voice.channels == 0 || &voice == &placing) {
            continue;
        }
        voice.pending.prependSilence(frames * static_cast<std::size_t>(voice.channels));
        voice.end += frames;
        for (Cycle& cycle : voice.recent) {
            cycle.place += static_cast<double>(frames);
        }
    }
    lastCycle_.place += static_cast<double>(frames);
}

void GraphTimeLine::remember(VoiceState& voice, const GraphPosition& position, double place) {
    const Cycle cycle{position.ticks, position.now, position.now + position.missed, place};
    voice.recent.push_back(cycle);
    if (voice.recent.size() > recentGraphCycles) {
        voice.recent.pop_front();
    }
    lastCycle_ = cycle;
}

void GraphTimeLine::judgeDrift(VoiceState& voice, const GraphPosition& position) {
    if (ffmpeg_ == nullptr || reference_ == noVoice || voices_[reference_].recent.empty()) {
        return;
    }
    // Where the reference's clock puts this cycle, against where its frames land.
    if (voice.bendLeft > 0) {
        voice.errorFrames = voice.fedEnd;  // judged afresh once the bend is done
        return;
    }
    const double error = placeBy(voices_[reference_], position.now + position.missed) - landing(voice);
    const double at = voice.fedEnd - voice.errorFrames;
    voice.errorSum += error;
    voice.errorAtSum += error * at;
    voice.atSum += at;
    voice.atSquaredSum += at * at;
    ++voice.errorCount;
    if (at < bendWindowSeconds * layout_.sampleRate) {
        return;
    }
    // The error by a straight line through the window, as it will be once a frame is bent: the
    // drift goes on while the bend runs.
    const auto count = static_cast<double>(voice.errorCount);
    const double spread = count * voice.atSquaredSum - voice.atSum * voice.atSum;
    const double slope = spread > 0 ? (count * voice.errorAtSum - voice.atSum * voice.errorSum) / spread : 0.0;
    const double meanAt = voice.atSum / count;
    // To the middle of the next window, after the bend (whose length depends on its size).
    const double mean = voice.errorSum / count;
    const double window = bendWindowSeconds * layout_.sampleRate;
    const double perFrame = bendSecondsPerFrame * layout_.sampleRate;
    double ahead = at - meanAt + window / 2 + perFrame;
    const double first = std::abs(mean + slope * ahead);
    ahead += std::max(std::round(first) - 1, 0.0) * perFrame;
    const auto bend = static_cast<std::int64_t>(std::llround(mean + slope * ahead));
    voice.errorSum = 0;
    voice.errorAtSum = 0;
    voice.atSum = 0;
    voice.atSquaredSum = 0;
    voice.errorCount = 0;
    voice.errorFrames = voice.fedEnd;
    if (bend == 0) {
        return;
    }
    const std::int64_t frames = std::clamp(bend, -largestBend, largestBend);
    const auto distance =
        static_cast<std::int64_t>(std::llround(static_cast<double>(std::llabs(frames)) * bendSecondsPerFrame * layout_.sampleRate));
    // Later on the time line is more frames out of the same: fewer of its own taken.
    bool started = false;
    if (!voice.resampler) {
        auto resampler = std::make_unique<CompensatingResampler>(voice.channels, layout_.sampleRate, ffmpeg_);
        if (resampler->isValid() && resampler->start(voice.history, -frames, distance)) {
            voice.resampler = std::move(resampler);
            started = true;
        }
    } else {
        started = voice.resampler->bend(-frames, distance);
    }
    if (started) {
        voice.bendLeft = static_cast<std::uint64_t>(distance);
        voice.counts.bentFrames += static_cast<std::uint64_t>(std::llabs(frames));
    }
}

void GraphTimeLine::feed(VoiceState& voice, const float* samples, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(voice.channels);
    voice.fedEnd += static_cast<double>(frames);
    // The last frames fed, to start a resampler on.
    const std::size_t kept = frames >= bendHistoryFrames ? 0 : bendHistoryFrames - frames;
    std::move(voice.history.end() - static_cast<std::ptrdiff_t>(kept * channels), voice.history.end(), voice.history.begin());
    const std::size_t added = bendHistoryFrames - kept;
    std::copy(samples + (frames - added) * channels, samples + frames * channels,
              voice.history.begin() + static_cast<std::ptrdiff_t>(kept * channels));
    if (!voice.resampler) {
        append(voice, samples, frames);
        return;
    }
    std::vector<float> out((frames * 2 + 64) * channels);
    const std::size_t got = voice.resampler->convert(samples, frames, out.data(), frames * 2 + 64);
    voice.bendLeft -= std::min<std::uint64_t>(voice.bendLeft, got);
    append(voice, out.data(), got);
}

std::uint64_t GraphTimeLine::takeBackFill(VoiceState& voice, double overlap) {
    if (voice.fillFrames == 0 || voice.resampler || voice.fillStart < handed_) {
        return 0;
    }
    const std::uint64_t fillEnd = voice.fillStart + voice.fillFrames;
    const std::uint64_t back = std::min(voice.fillFrames, static_cast<std::uint64_t>(std::llround(overlap)));
    // The sound fed after the silence moves back by as much, to the place it was recorded at.
    const auto channels = static_cast<std::size_t>(voice.channels);
    voice.pending.erase(static_cast<std::size_t>(fillEnd - back - handed_) * channels, static_cast<std::size_t>(back) * channels);
    // (The block taking the silence back is remembered as the last cycle placed right after.)
    for (Cycle& cycle : voice.recent) {
        if (cycle.place >= static_cast<double>(fillEnd)) {
            cycle.place -= static_cast<double>(back);
        }
    }
    voice.end -= back;
    voice.fedEnd -= static_cast<double>(back);
    voice.fillFrames -= back;
    voice.counts.lostFrames -= back;
    if (voice.fillFrames == 0) {
        --voice.counts.lostStretches;
    }
    return back;
}

void GraphTimeLine::flushResampler(VoiceState& voice) {
    if (!voice.resampler) {
        return;
    }
    // What the filter holds comes out with silence behind it.
    const auto held = static_cast<std::size_t>(std::llround(std::max(voice.resampler->held(), 0.0)));
    const auto channels = static_cast<std::size_t>(voice.channels);
    std::vector<float> silence((held + 64) * channels, 0.0f);
    std::vector<float> out((held + 64) * channels);
    std::size_t got = voice.resampler->convert(silence.data(), held + 64, out.data(), held);
    append(voice, out.data(), got);
    voice.resampler.reset();
}

void GraphTimeLine::append(VoiceState& voice, const float* samples, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(voice.channels);
    const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(voice.skip, frames));
    voice.skip -= skipped;
    samples += skipped * channels;
    frames -= skipped;
    voice.pending.append(samples, frames * channels);
    voice.end += frames;
}

void GraphTimeLine::take(std::int64_t now, bool all, const std::function<void(const Stretch&)>& handOn) {
    const double clock = placeOf(now);
    const double hold = holdSeconds * layout_.sampleRate;
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t furthest = handed_;
    for (const VoiceState& voice : voices_) {
        if (voice.channels == 0) {
            continue;
        }
        furthest = std::max(furthest, voice.end);
        if (!all && voice.streaming && clock - static_cast<double>(voice.end) < hold) {
            // A silence just put in waits for the stream's next block (it may take it back).
            const bool fillWaits = voice.fillFrames > 0 && voice.fillStart >= handed_;
            limit = std::min(limit, fillWaits ? voice.fillStart : voice.end);
        }
    }
    const bool anyStreaming = std::any_of(voices_.begin(), voices_.end(), [](const VoiceState& voice) {
        return voice.channels > 0 && voice.streaming;
    });
    if (!anyStreaming && everPlaced_ && !all && clock > static_cast<double>(furthest)) {
        // Nothing records (the only microphone went away): the time goes on without samples.
        furthest = static_cast<std::uint64_t>(clock);
    }
    if (limit == std::numeric_limits<std::uint64_t>::max()) {
        limit = furthest;
    }
    limit = std::min(limit, furthest);
    while (handed_ < limit) {
        // A stretch over which every voice either has its frames or has none.
        std::uint64_t stop = limit;
        for (const VoiceState& voice : voices_) {
            if (voice.channels > 0 && voice.end > handed_) {
                stop = std::min(stop, voice.end);
            }
        }
        const auto frames = static_cast<std::size_t>(stop - handed_);
        Stretch stretch;
        stretch.start = handed_;
        stretch.frames = frames;
        std::array<std::vector<float>*, 2> silences{&silentMicrophone_, &silentTap_};
        std::array<std::size_t, 2> taken{0, 0};  // of each voice's pending samples, once handed on
        for (std::size_t i = 0; i < voices_.size(); ++i) {
            VoiceState& voice = voices_[i];
            if (voice.channels == 0) {
                continue;
            }
            const auto channels = static_cast<std::size_t>(voice.channels);
            const float* samples = nullptr;
            if (voice.end > handed_) {
                samples = voice.pending.data();
                taken[i] = frames * channels;
            } else {
                // A voice behind: silence in its place, and what it delivers for it later is left out.
                if (voice.anchored) {
                    voice.skip += frames;
                    voice.counts.lateFrames += frames;
                }
                voice.end = stop;
                if (!voice.missing) {
                    silences[i]->assign(frames * channels, 0.0f);
                    samples = silences[i]->data();
                }
            }
            (i == 0 ? stretch.microphone : stretch.tap) = samples;
        }
        handed_ = stop;
        stretch.endTime = timeOf(static_cast<double>(stop) - 1);
        handOn(stretch);
        for (std::size_t i = 0; i < voices_.size(); ++i) {
            voices_[i].pending.dropFront(taken[i]);
        }
    }
}

void GraphTimeLine::PendingSamples::append(const float* samples, std::size_t count) {
    compact();
    samples_.insert(samples_.end(), samples, samples + count);
}

void GraphTimeLine::PendingSamples::appendSilence(std::size_t count) {
    compact();
    samples_.resize(samples_.size() + count, 0.0f);
}

void GraphTimeLine::PendingSamples::prependSilence(std::size_t count) {
    samples_.insert(samples_.begin() + static_cast<std::ptrdiff_t>(head_), count, 0.0f);
}

void GraphTimeLine::PendingSamples::erase(std::size_t offset, std::size_t count) {
    const auto from = samples_.begin() + static_cast<std::ptrdiff_t>(head_ + offset);
    samples_.erase(from, from + static_cast<std::ptrdiff_t>(count));
}

void GraphTimeLine::PendingSamples::dropFront(std::size_t count) {
    head_ += count;
    if (head_ == samples_.size()) {
        samples_.clear();
        head_ = 0;
    }
}

void GraphTimeLine::PendingSamples::compact() {
    if (head_ > 0 && head_ >= size()) {
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

}  // namespace kavrel
