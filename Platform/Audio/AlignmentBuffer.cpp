#include "Platform/Audio/AlignmentBuffer.hpp"

#include "Platform/Audio/FFmpegLibraries.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavrel {

namespace {
/// Frames before the next one that start a correction's filter, and frames it looks ahead.
constexpr std::size_t historyFrames = 32;
constexpr std::int64_t lookAheadFrames = 24;
/// Between the frames as they are and the resampled sound (a little coloured by the filter, and
/// at the end a fraction of a frame apart): a cross-fade over this many frames, so that nothing
/// steps.
constexpr std::size_t fadeFrames = 256;
}  // namespace

AlignmentBuffer::AlignmentBuffer(int channels, int sampleRate, double capacitySeconds)
    : channels_(std::max(channels, 1)),
      sampleRate_(std::max(sampleRate, 1)),
      deadBand_(std::llround(deadBandSeconds * sampleRate)),
      jump_(std::llround(jumpSeconds * sampleRate)),
      youngJump_(std::llround(youngJumpSeconds * sampleRate)),
      clock_(sampleRate),
      ring_(static_cast<std::size_t>(std::max(capacitySeconds, 0.1) * sampleRate) * static_cast<std::size_t>(channels_)),
      history_(historyFrames * static_cast<std::size_t>(channels_), 0.0f) {}

AlignmentBuffer::~AlignmentBuffer() = default;

void AlignmentBuffer::push(const float* samples, std::size_t frames, double arrival) {
    const auto first = static_cast<std::int64_t>(clock_.frames());
    clock_.arrived(frames, arrival);
    if (anchored_ && !correction_ && first < readIndex_) {
        // Its place was handed out as silence already: the pacer went on without it. Held all
        // the same, until the next hand-out lets it go, unless its time moved back to it by then.
        counts_.lateFrames +=
            static_cast<std::uint64_t>(std::min<std::int64_t>(readIndex_ - first, static_cast<std::int64_t>(frames)));
    }
    ring_.push(samples, frames * static_cast<std::size_t>(channels_));
}

std::int64_t AlignmentBuffer::jumpFor(const StreamClock& pacer) const {
    // While either clock is young its estimate still moves: a large change is followed at once,
    // before the sound has gone on long.
    return clock_.settled() && pacer.settled() ? jump_ : youngJump_;
}

std::int64_t AlignmentBuffer::targetFor(const StreamClock& pacer, std::uint64_t pacerIndex) const {
    if (clock_.timed() && pacer.timed()) {
        return std::llround(clock_.serverIndexAt(pacer.serverTimeOf(pacerIndex)));
    }
    return std::llround(clock_.indexAt(pacer.timeOf(pacerIndex)));
}

double AlignmentBuffer::position() const {
    if (!correction_) {
        return static_cast<double>(readIndex_);
    }
    if (correction_->remaining == 0 && correction_->faded > 0) {
        return static_cast<double>(correction_->plainStart + static_cast<std::int64_t>(correction_->faded));
    }
    return static_cast<double>(correction_->fed) - correction_->resampler.held();
}

std::size_t AlignmentBuffer::readyFor(const StreamClock& pacer, std::uint64_t pacerIndex, std::size_t wanted) const {
    if (!clock_.known() || !pacer.known()) {
        return 0;
    }
    const std::int64_t target = targetFor(pacer, pacerIndex);
    std::int64_t start = target;
    if (anchored_ && std::llabs(target - std::llround(position())) <= jumpFor(pacer)) {
        start = static_cast<std::int64_t>(std::floor(position()));
    }
    if (const std::optional<std::uint64_t> judged = clock_.judgedFrom()) {
        // A break and a late reader place the frames from there on apart: until it is told which,
        // only those before are ready, to the last one.
        return static_cast<std::size_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(*judged) - start, 0, static_cast<std::int64_t>(wanted)));
    }
    // Room for what a correction may take faster, and for its filter's look-ahead.
    const auto margin = static_cast<std::int64_t>(std::ceil(static_cast<double>(wanted) * correctionRate)) + lookAheadFrames;
    const std::int64_t available = static_cast<std::int64_t>(clock_.frames()) - start - margin;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(available, 0, static_cast<std::int64_t>(wanted)));
}

void AlignmentBuffer::pullAdding(float* out, std::size_t frames, const StreamClock& pacer, std::uint64_t pacerIndex) {
    const auto channels = static_cast<std::size_t>(channels_);
    if (!clock_.known() || !pacer.known()) {
        endCorrection();
        counts_.silentFrames += frames;
        if (anchored_) {
            readIndex_ += static_cast<std::int64_t>(frames);
        }
        remember(nullptr, frames);
        return;
    }
    const std::int64_t target = targetFor(pacer, pacerIndex);
    if (!anchored_ || std::llabs(target - std::llround(position())) > jumpFor(pacer)) {
        endCorrection();
        counts_.jumps += anchored_ && clock_.settled() && pacer.settled() ? 1 : 0;
        if (anchored_ && target < readIndex_) {
            // Back: what was handed out (and what a correction kept of it, its filter's start) is
            // never handed out again; the time between is silence. What came too late for the
            // place it had (silence went out for it) goes out at its place now.
            const auto behind = static_cast<std::int64_t>(ringStart());
            const std::int64_t handed = std::min(readIndex_, handedOutEnd_);
            if (handed > behind) {
                ring_.dropOldest(std::min(static_cast<std::size_t>(handed - behind) * channels, ring_.size()));
            }
        }
        anchored_ = true;
        readIndex_ = target;
        std::fill(history_.begin(), history_.end(), 0.0f);
    } else if (!correction_ && std::llabs(target - readIndex_) > deadBand_ &&
               readIndex_ < static_cast<std::int64_t>(clock_.frames())) {
        // (Not while it ran short: nothing is there to resample yet, and what comes late for
        // frames already handed out as silence is dropped first.)
        beginCorrection(target - readIndex_);
    }
    std::size_t done = 0;
    while (done < frames && correction_) {
        done += correctAdding(out + done * channels, frames - done);
    }
    if (done < frames) {
        copyAdding(out + done * channels, frames - done);
    }
}

void AlignmentBuffer::beginCorrection(std::int64_t extra) {
    auto correction = std::make_unique<Correction>(channels_, sampleRate_, FFmpegLibraries::shared());
    const auto distance = static_cast<std::int64_t>(std::llround(static_cast<double>(std::llabs(extra)) / correctionRate));
    if (!correction->resampler.isValid() || !correction->resampler.start(history_, extra, distance)) {
        // Without a resampler it can only jump.
        readIndex_ += extra;
        ++counts_.jumps;
        return;
    }
    correction->fed = readIndex_;
    correction->firstPlain = readIndex_;
    correction->distance = static_cast<std::size_t>(distance);
    correction->remaining = correction->distance;
    correction_ = std::move(correction);
    ++counts_.corrections;
    (extra > 0 ? counts_.caughtUp : counts_.fellBack) += static_cast<std::uint64_t>(std::llabs(extra));
}

void AlignmentBuffer::endCorrection() {
    if (!correction_) {
        return;
    }
    readIndex_ = std::llround(position());
    handedOutEnd_ = std::max(handedOutEnd_, readIndex_);
    correction_.reset();
    // What was handed out last, as far as the ring still holds it.
    const auto channels = static_cast<std::size_t>(channels_);
    const auto start = static_cast<std::int64_t>(ringStart());
    for (std::size_t i = 0; i < historyFrames; ++i) {
        const std::int64_t index = readIndex_ - static_cast<std::int64_t>(historyFrames - i);
        const bool held = index >= start && index < static_cast<std::int64_t>(clock_.frames());
        for (std::size_t channel = 0; channel < channels; ++channel) {
            history_[i * channels + channel] =
                held ? ring_.at(static_cast<std::size_t>(index - start) * channels + channel) : 0.0f;
        }
    }
}

std::size_t AlignmentBuffer::resample(std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    Correction& correction = *correction_;
    scratch_.assign(frames * channels, 0.0f);
    std::size_t produced = 0;
    while (produced < frames) {
        // Enough for the rest at the faster pace, and what the filter looks ahead.
        const double rest = static_cast<double>(frames - produced) * (1 + correctionRate);
        const auto needed = static_cast<std::int64_t>(std::ceil(position() + rest)) + lookAheadFrames - correction.fed;
        // (None when it is fed up to what arrived, or past it.)
        const std::int64_t available =
            std::max<std::int64_t>(static_cast<std::int64_t>(clock_.frames()) - correction.fed, 0);
        const std::int64_t feed = std::clamp<std::int64_t>(needed, 0, available);
        if (feed > 0 && correction.fed < static_cast<std::int64_t>(ringStart())) {
            break;  // the ring let go of what it would feed
        }
        fed_.resize(static_cast<std::size_t>(std::max<std::int64_t>(feed, 1)) * channels);
        const std::size_t offset = static_cast<std::size_t>(correction.fed - static_cast<std::int64_t>(ringStart())) * channels;
        for (std::size_t i = 0; i < static_cast<std::size_t>(feed) * channels; ++i) {
            fed_[i] = ring_.at(offset + i);
        }
        const std::size_t got = correction.resampler.convert(fed_.data(), static_cast<std::size_t>(feed),
                                                             scratch_.data() + produced * channels, frames - produced);
        correction.fed += feed;
        produced += got;
        if (got == 0 && feed == 0) {
            break;  // its sound is not there yet
        }
    }
    return produced;
}

void AlignmentBuffer::blendAdding(float* out, std::size_t frames, std::int64_t plainStart, std::size_t faded,
                                  bool toPlain) {
    const auto channels = static_cast<std::size_t>(channels_);
    const auto start = static_cast<std::int64_t>(ringStart());
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int64_t plain = plainStart + static_cast<std::int64_t>(i);
        const bool held = plain >= start && plain < static_cast<std::int64_t>(clock_.frames());
        const float share = std::min(static_cast<float>(faded + i + 1) / static_cast<float>(fadeFrames), 1.0f);
        const float weight = toPlain ? share : 1 - share;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const float as = held ? ring_.at(static_cast<std::size_t>(plain - start) * channels + channel) : 0.0f;
            out[i * channels + channel] += (1 - weight) * scratch_[i * channels + channel] + weight * as;
        }
    }
}

std::size_t AlignmentBuffer::correctAdding(float* out, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    Correction& correction = *correction_;
    std::size_t done = 0;
    if (correction.remaining > 0) {
        const std::size_t wanted = std::min(frames, correction.remaining);
        done = resample(wanted);
        // The filter colours the sound a little: faded in from the frames as they are, which it
        // leaves only slowly.
        const std::size_t begun = correction.distance - correction.remaining;
        const std::size_t fading = begun < fadeFrames ? std::min(done, fadeFrames - begun) : 0;
        blendAdding(out, fading, correction.firstPlain + static_cast<std::int64_t>(begun), begun, false);
        for (std::size_t i = fading * channels; i < done * channels; ++i) {
            out[i] += scratch_[i];
        }
        correction.remaining -= done;
        if (done < wanted) {
            endCorrection();  // it ran short: the rest as it is, silence where it has none
            return done;
        }
    } else {
        // At the input's pace again, between two of its frames: fades over to the nearer one.
        if (correction.faded == 0) {
            correction.plainStart = std::llround(position());
        }
        const std::size_t wanted = std::min(frames, fadeFrames - correction.faded);
        done = resample(wanted);
        blendAdding(out, done, correction.plainStart + static_cast<std::int64_t>(correction.faded), correction.faded, true);
        correction.faded += done;
        if (done < wanted || correction.faded == fadeFrames) {
            endCorrection();
            return done;
        }
    }
    // What lies before what it still reads (and the frames that start a next filter) goes.
    const std::int64_t keep = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(position())), correction.fed) -
                              static_cast<std::int64_t>(historyFrames);
    readIndex_ = static_cast<std::int64_t>(std::floor(position()));
    handedOutEnd_ = std::max(handedOutEnd_, readIndex_);
    if (const std::int64_t behind = keep - static_cast<std::int64_t>(ringStart()); behind > 0) {
        ring_.dropOldest(std::min(static_cast<std::size_t>(behind) * channels, ring_.size()));
    }
    return done;
}

void AlignmentBuffer::copyAdding(float* out, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    // What lies before the read position goes: it was handed out, skipped or is too late.
    if (const std::int64_t behind = readIndex_ - static_cast<std::int64_t>(ringStart()); behind > 0) {
        ring_.dropOldest(std::min(static_cast<std::size_t>(behind) * channels, ring_.size()));
    }
    std::size_t done = 0;
    const auto silence = [&](std::size_t count) {
        counts_.silentFrames += count;
        remember(nullptr, count);
        readIndex_ += static_cast<std::int64_t>(count);
        done += count;
    };
    // Frames that were never held (it was asked for a moment before what it kept): silence.
    if (const std::int64_t missing = static_cast<std::int64_t>(ringStart()) - readIndex_; missing > 0) {
        silence(std::min(static_cast<std::size_t>(missing), frames));
    }
    const std::size_t taken = std::min(frames - done, ring_.size() / channels);
    if (taken > 0) {
        const std::size_t front = 0;
        remember(&front, taken);
        ring_.takeAdding(out + done * channels, taken * channels);
        readIndex_ += static_cast<std::int64_t>(taken);
        handedOutEnd_ = readIndex_;
        done += taken;
    }
    // Not there yet: silence now, and the sound is let go at the next hand-out after it comes
    // (unless its time moved back to it).
    if (done < frames) {
        silence(frames - done);
    }
}

void AlignmentBuffer::remember(const std::size_t* offset, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(channels_);
    const std::size_t kept = frames >= historyFrames ? 0 : historyFrames - frames;  // of the history before
    std::move(history_.end() - static_cast<std::ptrdiff_t>(kept * channels), history_.end(), history_.begin());
    const std::size_t added = historyFrames - kept;
    const std::size_t from = frames - added;  // the last `added` of the frames
    for (std::size_t i = 0; i < added * channels; ++i) {
        history_[kept * channels + i] = offset != nullptr ? ring_.at((*offset + from) * channels + i) : 0.0f;
    }
}

std::size_t AlignmentBuffer::heldFrames() const {
    return static_cast<std::size_t>(clock_.frames() - std::min(readPosition(), clock_.frames()));
}

std::uint64_t AlignmentBuffer::readPosition() const {
    return anchored_ ? std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(readIndex_, 0)), ringStart()) : ringStart();
}

}  // namespace kavrel
