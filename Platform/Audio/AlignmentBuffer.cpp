#include "Platform/Audio/AlignmentBuffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavrel {

AlignmentBuffer::AlignmentBuffer(int channels, int sampleRate, double capacitySeconds)
    : channels_(std::max(channels, 1)),
      tolerance_(std::llround(toleranceSeconds * sampleRate)),
      jump_(std::llround(jumpSeconds * sampleRate)),
      clock_(sampleRate),
      ring_(static_cast<std::size_t>(std::max(capacitySeconds, 0.1) * sampleRate) * static_cast<std::size_t>(channels_)),
      last_(static_cast<std::size_t>(channels_), 0.0f) {}

void AlignmentBuffer::push(const float* samples, std::size_t frames, double arrival) {
    const auto first = static_cast<std::int64_t>(clock_.frames());
    clock_.arrived(frames, arrival);
    std::size_t late = 0;
    if (anchored_ && first < readIndex_) {
        // Handed out as silence already: the pacer went on without it.
        late = static_cast<std::size_t>(std::min<std::int64_t>(readIndex_ - first, static_cast<std::int64_t>(frames)));
        counts_.lateFrames += late;
    }
    const auto channels = static_cast<std::size_t>(channels_);
    ring_.push(samples + late * channels, (frames - late) * channels);
}

std::int64_t AlignmentBuffer::jumpFor(const StreamClock& pacer) const {
    // While either clock is young its estimate still moves: it is followed at once, before the
    // sound has gone on long.
    return clock_.settled() && pacer.settled() ? jump_ : tolerance_;
}

std::int64_t AlignmentBuffer::targetFor(const StreamClock& pacer, std::uint64_t pacerIndex) const {
    return std::llround(clock_.indexAt(pacer.timeOf(pacerIndex)));
}

std::size_t AlignmentBuffer::readyFor(const StreamClock& pacer, std::uint64_t pacerIndex, std::size_t wanted) const {
    if (!clock_.known() || !pacer.known()) {
        return 0;
    }
    const std::int64_t target = targetFor(pacer, pacerIndex);
    std::int64_t start = target;
    std::int64_t skips = 0;
    if (anchored_ && std::llabs(target - readIndex_) <= jumpFor(pacer)) {
        start = readIndex_;
        skips = std::max<std::int64_t>(target - readIndex_, 0);
    }
    // Room for the single frames a correction may skip on the way.
    const auto margin = static_cast<std::int64_t>(wanted / stepFrames) + 2;
    const std::int64_t available = static_cast<std::int64_t>(clock_.frames()) - start - skips - margin;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(available, 0, static_cast<std::int64_t>(wanted)));
}

void AlignmentBuffer::pullAdding(float* out, std::size_t frames, const StreamClock& pacer, std::uint64_t pacerIndex) {
    const auto channels = static_cast<std::size_t>(channels_);
    if (!clock_.known() || !pacer.known()) {
        counts_.silentFrames += frames;
        if (anchored_) {
            readIndex_ += static_cast<std::int64_t>(frames);
        }
        return;
    }
    const std::int64_t target = targetFor(pacer, pacerIndex);
    if (!anchored_ || std::llabs(target - readIndex_) > jumpFor(pacer)) {
        counts_.jumps += anchored_ && clock_.settled() && pacer.settled() ? 1 : 0;
        anchored_ = true;
        readIndex_ = target;
    }
    std::int64_t error = target - readIndex_;  // above 0: behind the pacer; below: ahead of it
    std::size_t done = 0;
    while (done < frames) {
        const bool correcting = std::llabs(error) > tolerance_;
        std::size_t run = frames - done;
        if (correcting) {
            run = std::min(run, sinceStep_ < stepFrames ? stepFrames - sinceStep_ : std::size_t{0});
        }
        copyAdding(out + done * channels, run);
        done += run;
        sinceStep_ += run;
        if (!correcting || done == frames || sinceStep_ < stepFrames) {
            continue;
        }
        sinceStep_ = 0;
        if (error > 0) {
            ++readIndex_;  // one frame left out
            --error;
            ++counts_.skipped;
        } else {
            for (std::size_t channel = 0; channel < channels; ++channel) {
                out[done * channels + channel] += last_[channel];  // the last one given again
            }
            ++done;
            ++error;
            ++counts_.repeated;
        }
    }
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
        std::fill(last_.begin(), last_.end(), 0.0f);
        readIndex_ += static_cast<std::int64_t>(count);
        done += count;
    };
    // Frames that were never held (it was asked for a moment before what it kept): silence.
    if (const std::int64_t missing = static_cast<std::int64_t>(ringStart()) - readIndex_; missing > 0) {
        silence(std::min(static_cast<std::size_t>(missing), frames));
    }
    const std::size_t taken = std::min(frames - done, ring_.size() / channels);
    if (taken > 0) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            last_[channel] = ring_.at((taken - 1) * channels + channel);
        }
        ring_.takeAdding(out + done * channels, taken * channels);
        readIndex_ += static_cast<std::int64_t>(taken);
        done += taken;
    }
    // Not there yet: silence now, and the sound is dropped when it comes.
    if (done < frames) {
        silence(frames - done);
    }
}

std::size_t AlignmentBuffer::heldFrames() const {
    return static_cast<std::size_t>(clock_.frames() - std::min(readPosition(), clock_.frames()));
}

std::uint64_t AlignmentBuffer::readPosition() const {
    return anchored_ ? std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(readIndex_, 0)), ringStart()) : ringStart();
}

}  // namespace kavrel
