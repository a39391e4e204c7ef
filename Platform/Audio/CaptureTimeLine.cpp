#include "Platform/Audio/CaptureTimeLine.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <malloc.h>
#include <utility>

namespace kavrel {

std::shared_ptr<CaptureTimeLine> CaptureTimeLine::make(Layout layout, std::shared_ptr<SerialQueue> queue,
                                                       AudioCaptureCallback callback, Now now) {
    return std::shared_ptr<CaptureTimeLine>(
        new CaptureTimeLine(layout, std::move(queue), std::move(callback), std::move(now)));
}

CaptureTimeLine::CaptureTimeLine(Layout layout, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback,
                                 Now now)
    : layout_(layout),
      queue_(std::move(queue)),
      now_(std::move(now)),
      holdFrames_(static_cast<std::size_t>(holdSeconds * layout.sampleRate)),
      judgedHoldFrames_(static_cast<std::size_t>(judgedHoldSeconds * layout.sampleRate)),
      keptBytes_(static_cast<std::size_t>(keptSeconds * layout.sampleRate) *
                 static_cast<std::size_t>(std::max(layout.microphoneChannels, 1) + std::max(layout.tapChannels, 1)) *
                 sizeof(float)),
      silentMicrophoneFrames_(static_cast<std::size_t>(silentMicrophoneSeconds * layout.sampleRate)),
      // Without a queue the sound goes out on the streams' own thread: no other thread to spare.
      batchFrames_(queue_ ? static_cast<std::size_t>(batchSeconds * layout.sampleRate) : 1),
      firstWait_(layout.hasMicrophone && layout.hasTap ? firstJoinedSeconds : firstSeconds),
      microphonePaces_(layout.hasMicrophone && layout.microphoneOpen),
      microphoneMissing_(layout.hasMicrophone && !layout.microphoneOpen),
      microphoneClock_(layout.sampleRate, true),
      callback_(std::move(callback)) {}

AlignmentBuffer* CaptureTimeLine::monitor() {
    const auto it = streams_.find(monitorKey);
    return it != streams_.end() ? &it->second : nullptr;
}

StreamClock* CaptureTimeLine::clockOf(std::uint64_t key) {
    if (key == microphoneKey) {
        return layout_.hasMicrophone && microphonePaces_ ? &microphoneClock_ : nullptr;
    }
    const auto it = streams_.find(key);
    return it != streams_.end() ? &it->second.clock() : nullptr;
}

void CaptureTimeLine::serverTimingAsked(const std::vector<std::uint64_t>& keys) {
    timingWaits_ = keys;
    timingStarts_.clear();
    timingFailed_ = false;
}

void CaptureTimeLine::serverTimingArrived(std::uint64_t key, std::optional<ServerTiming> timing) {
    const auto waiting = std::find(timingWaits_.begin(), timingWaits_.end(), key);
    if (waiting == timingWaits_.end()) {
        return;  // of a round given up, or of a stream taken afresh
    }
    timingWaits_.erase(waiting);
    if (!timing) {
        timingFailed_ = true;
    } else if (const StreamClock* clock = clockOf(key); clock != nullptr && clock->known()) {
        // Now: every frame the server sent before its answer has arrived.
        timingStarts_[key] = clock->serverStartOf(*timing);
    }
    finishTimingRound();
}

void CaptureTimeLine::leaveTimingRound(std::uint64_t key) {
    const auto waiting = std::find(timingWaits_.begin(), timingWaits_.end(), key);
    timingStarts_.erase(key);
    if (waiting != timingWaits_.end()) {
        timingWaits_.erase(waiting);
        finishTimingRound();
    }
}

void CaptureTimeLine::finishTimingRound() {
    if (!timingWaits_.empty()) {
        return;
    }
    if (!timingFailed_) {
        std::vector<StreamClock*> clocks;
        for (const auto& [key, start] : timingStarts_) {
            if (StreamClock* clock = clockOf(key)) {
                clock->addServerStart(start);
                clocks.push_back(clock);
            }
        }
        followSteps(clocks);
    }
    timingStarts_.clear();
    timingFailed_ = false;
    if (microphonePaces_ && addMicrophoneSilence()) {
        release(false);
    }
}

bool CaptureTimeLine::addMicrophoneSilence() {
    const std::uint64_t lost = microphoneClock_.takeLost();
    if (lost == 0) {
        return false;
    }
    // Where it is learnt, after what arrived so far: the microphone's frames from here on keep
    // their time, and the other streams' sound goes on as it was delivered.
    microphonePending_.resize(microphonePending_.size() + lost * static_cast<std::size_t>(layout_.microphoneChannels), 0.0f);
    microphoneSilence_.frames += lost;
    ++microphoneSilence_.stretches;
    return true;
}

namespace {
/// Of the later moves `moved` the streams take in one round, what the one at `index` moved
/// beyond every other: a stretch only it lost. What all moved alike (the graph paused for all)
/// is no sound of any, and their times move alike for it. Less than `least` beyond is the
/// readings' spread, no stretch lost: it moves its time with the rest.
double beyondOthers(const std::vector<double>& moved, std::size_t index, double least) {
    double common = moved.size() < 2 ? 0.0 : std::numeric_limits<double>::infinity();
    for (std::size_t other = 0; other < moved.size(); ++other) {
        common = other != index ? std::min(common, moved[other]) : common;
    }
    const double beyond = moved[index] - std::max(common, 0.0);
    return beyond >= least ? beyond : 0.0;
}
}  // namespace

void CaptureTimeLine::followSteps(const std::vector<StreamClock*>& clocks) {
    followServerSteps(clocks);
    // A stream that counts its losses also learns of them against the others' readings of the
    // same round, as soon as a few rounds agree; not from a round with a break, which moved the
    // readings (what a break lost beyond the others is counted above).
    const bool broke = std::any_of(clocks.begin(), clocks.end(), [](const StreamClock* clock) { return clock->serverBreak() != 0; });
    if (broke) {
        return;
    }
    for (StreamClock* clock : clocks) {
        if (!clock->countsLosses()) {
            continue;
        }
        std::vector<double> others;
        for (const StreamClock* other : clocks) {
            const std::optional<double> latest = other->latestServerStart();
            if (other != clock && latest) {
                others.push_back(*latest);
            }
        }
        clock->countLossAgainst(others);
    }
}

void CaptureTimeLine::followServerSteps(const std::vector<StreamClock*>& clocks) {
    // A break one stream's readings showed, its time taken afresh: every other stream whose
    // readings moved the same way beyond the spread of the server's quanta (the graph lost time
    // under load, each stream a little more or less) is taken afresh at the same reading. One
    // alone would place the streams apart by about the break's size until the other's own break.
    double broke = 0;
    for (const StreamClock* clock : clocks) {
        broke = clock->serverBreak() != 0 ? clock->serverBreak() : broke;
    }
    std::vector<double> moved(clocks.size(), 0.0);  // later, in this round
    if (broke != 0) {
        for (StreamClock* clock : clocks) {
            const double move = clock->serverMove(StreamClock::serverClusterSeconds);
            if (clock->serverBreak() == 0 && move != 0 && (move > 0) == (broke > 0)) {
                clock->takeServerBreak();
            }
        }
        // A stream that counts its losses (the pacer of a time line in real time): what it lost
        // beyond the others is frames lost, its time stays.
        for (std::size_t i = 0; i < clocks.size(); ++i) {
            moved[i] = std::max(clocks[i]->serverBreak(), 0.0);
        }
        for (std::size_t i = 0; i < clocks.size(); ++i) {
            if (clocks[i]->countsLosses()) {
                clocks[i]->countLost(beyondOthers(moved, i, serverStepSeconds));
            }
        }
        return;
    }
    std::vector<StreamClock*> stepped;
    for (StreamClock* clock : clocks) {
        if (clock->serverStep() > serverStepSeconds) {
            stepped.push_back(clock);
        }
    }
    if (stepped.empty() || clocks.size() < 2) {
        return;
    }
    // Its arrivals moved about as far: a stretch it lost, not a run of its readings in a later
    // cluster.
    const auto shown = [](const StreamClock* clock) {
        return clock->arrivalStep() >= clock->serverStep() - serverStepSeconds;
    };
    std::vector<StreamClock*> taking;
    if (stepped.size() < clocks.size()) {
        std::copy_if(stepped.begin(), stepped.end(), std::back_inserter(taking), shown);
    } else {
        // Every stream stepped (the server's graph paused, and some lost more besides): all
        // follow at the same reading, once they stepped by about as much, or once every one's
        // arrivals show its own step; one following before the others would move them apart for
        // a while.
        const auto [least, most] = std::minmax_element(stepped.begin(), stepped.end(), [](const StreamClock* a, const StreamClock* b) {
            return a->serverStep() < b->serverStep();
        });
        if ((*most)->serverStep() - (*least)->serverStep() <= serverStepSeconds || std::all_of(stepped.begin(), stepped.end(), shown)) {
            taking = stepped;
        }
    }
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        moved[i] = std::find(taking.begin(), taking.end(), clocks[i]) != taking.end() ? clocks[i]->serverStep() : 0.0;
    }
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        if (moved[i] > 0) {
            clocks[i]->takeServerStep(clocks[i]->countsLosses() ? beyondOthers(moved, i, serverStepSeconds) : 0.0);
        }
    }
}

void CaptureTimeLine::addStream(std::uint64_t key) {
    leaveTimingRound(key);
    if (key == monitorKey && !microphonePaces_) {
        release(true);  // what the monitor it replaces held
    }
    streams_.erase(key);
    streams_.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                     std::forward_as_tuple(layout_.tapChannels, layout_.sampleRate, heldSeconds));
    if (key == monitorKey) {
        monitorNext_ = 0;
    }
}

void CaptureTimeLine::removeStream(std::uint64_t key) {
    if (!streams_.contains(key)) {
        return;
    }
    release(key == monitorKey && !microphonePaces_);
    leaveTimingRound(key);
    streams_.erase(key);
}

void CaptureTimeLine::setMonitorIsContent(bool content) { monitorIsContent_ = content; }

void CaptureTimeLine::microphoneLost() {
    microphoneMissing_ = true;
    if (microphonePaces_) {
        paceByMonitor();
    }
}

void CaptureTimeLine::paceByMonitor() {
    addMicrophoneSilence();
    releaseMicrophone(true);
    microphonePaces_ = false;
    leaveTimingRound(microphoneKey);
    if (AlignmentBuffer* buffer = monitor()) {
        // The monitor's sound from where the microphone's last frames took it.
        monitorNext_ = buffer->readPosition();
    }
}

void CaptureTimeLine::paceByMicrophone() {
    releaseMonitor(true);
    microphonePaces_ = true;
    microphoneClock_.restart();  // its frames count on, but their time is taken afresh
    leaveTimingRound(microphoneKey);
    trimOverlap_ = true;
}

void CaptureTimeLine::microphoneArrived(const float* samples, std::size_t frames, double arrival) {
    microphoneMissing_ = false;
    if (!microphonePaces_) {
        paceByMicrophone();
    }
    microphoneClock_.arrived(frames, arrival);
    // A stretch it lost that these frames' arrival told lies before them.
    addMicrophoneSilence();
    const std::uint64_t first = microphoneClock_.frames() - frames;
    std::size_t skip = 0;
    if (std::exchange(trimOverlap_, false)) {
        // The monitor paced until a moment ago: what it handed over already is not given twice.
        if (timeLineEnd_) {
            const double overlap = (*timeLineEnd_ - microphoneClock_.timeOf(first)) * layout_.sampleRate;
            skip = static_cast<std::size_t>(std::clamp(std::llround(overlap), 0LL, static_cast<long long>(frames)));
        }
        microphoneNext_ = first + skip;
    }
    const auto channels = static_cast<std::size_t>(layout_.microphoneChannels);
    microphonePending_.insert(microphonePending_.end(), samples + skip * channels, samples + frames * channels);
    release(false);
}

void CaptureTimeLine::streamArrived(std::uint64_t key, const float* samples, std::size_t frames, double arrival) {
    const auto it = streams_.find(key);
    if (it == streams_.end()) {
        return;
    }
    it->second.push(samples, frames, arrival);
    if (key == monitorKey && microphonePaces_ && monitorIsContent_ &&
        it->second.heldFrames() > silentMicrophoneFrames_) {
        // The microphone delivers nothing, not even silence: the computer's sound goes on without it.
        paceByMonitor();
    }
    release(false);
}

void CaptureTimeLine::releaseAll() { release(true); }

void CaptureTimeLine::release(bool all) {
    if (microphonePaces_) {
        releaseMicrophone(all);
    } else {
        releaseMonitor(all);
    }
}

std::size_t CaptureTimeLine::releasable(std::size_t pending, const StreamClock& pacer, std::uint64_t index, bool all,
                                        const AlignmentBuffer* pacerOwn) const {
    if (pending == 0 || all) {
        return pending;
    }
    if (!timeLineEnd_ && pacer.knownFor() < firstWait_) {
        return 0;  // the very first: its time is not known well enough yet
    }
    std::size_t ready = pending;
    std::size_t hold = holdFrames_;
    for (const auto& [key, buffer] : streams_) {
        if (&buffer == pacerOwn || (key == monitorKey && !monitorIsContent_)) {
            continue;
        }
        ready = std::min(ready, buffer.readyFor(pacer, index, pending));
        hold = buffer.clock().judgingBreak() ? judgedHoldFrames_ : hold;
    }
    // The pacer waits for the others only so long.
    if (pending - ready > hold) {
        ready = pending - hold;
    }
    return ready >= batchFrames_ ? ready : 0;
}

void CaptureTimeLine::releaseMicrophone(bool all) {
    const auto channels = static_cast<std::size_t>(layout_.microphoneChannels);
    const std::size_t pending = microphonePending_.size() / channels;
    const std::size_t count = releasable(pending, microphoneClock_, microphoneNext_, all, nullptr);
    if (count == 0) {
        return;
    }
    {
        std::lock_guard guard(data_);
        ready_.microphone.insert(ready_.microphone.end(), microphonePending_.begin(),
                                 microphonePending_.begin() + static_cast<std::ptrdiff_t>(count * channels));
        addSpan({count, true, microphoneClock_.recentTimeOf(microphoneNext_), true, microphoneNext_});
        if (layout_.hasTap) {
            const std::size_t start = ready_.tap.size();
            ready_.tap.resize(start + count * static_cast<std::size_t>(layout_.tapChannels), 0.0f);
            for (auto& [key, buffer] : streams_) {
                if (key != monitorKey || monitorIsContent_) {
                    buffer.pullAdding(ready_.tap.data() + start, count, microphoneClock_, microphoneNext_);
                }
            }
        }
    }
    microphonePending_.erase(microphonePending_.begin(), microphonePending_.begin() + static_cast<std::ptrdiff_t>(count * channels));
    microphoneNext_ += count;
    timeLineEnd_ = microphoneClock_.timeOf(microphoneNext_);
    post();
}

void CaptureTimeLine::releaseMonitor(bool all) {
    AlignmentBuffer* own = monitor();
    if (own == nullptr || !own->clock().known()) {
        return;
    }
    const StreamClock& clock = own->clock();
    const std::size_t pending = static_cast<std::size_t>(clock.frames() - std::min(monitorNext_, clock.frames()));
    const std::size_t count = releasable(pending, clock, monitorNext_, all, own);
    if (count == 0) {
        return;
    }
    {
        std::lock_guard guard(data_);
        if (layout_.hasMicrophone) {
            // Missing: its blocks come without samples; there but silent: silence.
            ready_.microphone.resize(ready_.microphone.size() + count * static_cast<std::size_t>(layout_.microphoneChannels), 0.0f);
        }
        const bool recorded = !layout_.hasMicrophone || !microphoneMissing_;
        addSpan({count, recorded, clock.recentTimeOf(monitorNext_), false, monitorNext_});
        if (layout_.hasTap) {
            const std::size_t start = ready_.tap.size();
            ready_.tap.resize(start + count * static_cast<std::size_t>(layout_.tapChannels), 0.0f);
            for (auto& [key, buffer] : streams_) {
                if (&buffer != own || monitorIsContent_) {
                    buffer.pullAdding(ready_.tap.data() + start, count, clock, monitorNext_);
                }
            }
            if (!monitorIsContent_) {
                // Only its clock counts: its own sound is let go.
                std::vector<float> unused(count * static_cast<std::size_t>(layout_.tapChannels), 0.0f);
                own->pullAdding(unused.data(), count, clock, monitorNext_);
            }
        }
    }
    monitorNext_ += count;
    timeLineEnd_ = clock.timeOf(monitorNext_);
    post();
}

void CaptureTimeLine::addSpan(const Span& span) {
    if (!ready_.spans.empty()) {
        Span& last = ready_.spans.back();
        // One stretch as long as the same pacer's frames follow each other.
        if (last.recorded == span.recorded && last.microphonePaced == span.microphonePaced &&
            last.firstIndex + last.frames == span.firstIndex) {
            last.frames += span.frames;
            return;
        }
    }
    ready_.spans.push_back(span);
}

void CaptureTimeLine::post() {
    if (!queue_) {
        drain();  // on the streams' thread, as the sound arrives: no hand-over, no other thread woken
        return;
    }
    if (drainPosted_.exchange(true)) {
        return;
    }
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->drain();
        }
    });
}

void CaptureTimeLine::drain() {
    std::lock_guard handing(deliveryLock_);
    drainPosted_ = false;
    if (stopped_) {
        return;
    }
    {
        std::lock_guard guard(data_);
        std::swap(ready_, work_);
    }
    handOver(work_);
}

void CaptureTimeLine::handOver(Ready& work) {
    const std::size_t micChannels = static_cast<std::size_t>(std::max(layout_.microphoneChannels, 1));
    const std::size_t tapChannels = static_cast<std::size_t>(std::max(layout_.tapChannels, 1));
    const double now = now_();
    deliveringThread_ = std::this_thread::get_id();
    std::size_t offset = 0;
    for (const Span& span : work.spans) {
        // A block never straddles two stretches: a recorded and a missing one, or a jump in time.
        for (std::size_t inSpan = 0; inSpan < span.frames && !stopped_;) {
            const std::size_t count = std::min(layout_.blockFrames, span.frames - inSpan);
            const double end = span.start + static_cast<double>(inSpan + count) / layout_.sampleRate;
            const double age = std::max(now - end, 0.0);
            AudioBlock blocks[2];
            int used = 0;
            if (layout_.hasMicrophone) {
                blocks[used++] = {span.recorded ? work.microphone.data() + offset * micChannels : nullptr,
                                  layout_.microphoneChannels, static_cast<int>(count), age};
            }
            if (layout_.hasTap) {
                blocks[used++] = {work.tap.data() + offset * tapChannels, layout_.tapChannels, static_cast<int>(count), age};
            }
            callback_(std::span<const AudioBlock>(blocks, static_cast<std::size_t>(used)));
            inSpan += count;
            offset += count;
        }
    }
    deliveringThread_ = std::thread::id{};
    work.clear();
    giveBackBacklog(work);
}

void CaptureTimeLine::giveBackBacklog(Ready& work) {
    // Cleared, a vector keeps its room: the backlog of one hold-up would stay with the capture
    // for as long as it runs, and the next hold-up would add its own on top in the other buffer.
    if (work.capacityBytes() <= keptBytes_) {
        return;
    }
    work = Ready{};
    // Freed, the room goes back to the arena of the streams' thread, which grew it; it is given
    // back to the system from there (rarely: only after a hold-up).
    malloc_trim(0);
}

std::size_t CaptureTimeLine::bufferedBytes() {
    std::lock_guard handing(deliveryLock_);
    std::lock_guard guard(data_);
    return ready_.capacityBytes() + work_.capacityBytes();
}

void CaptureTimeLine::finish() {
    if (deliveringThread_.load() == std::this_thread::get_id()) {
        stopped_ = true;  // from inside the callback: it finishes by itself
        return;
    }
    std::lock_guard handing(deliveryLock_);
    if (!stopped_) {
        {
            std::lock_guard guard(data_);
            std::swap(ready_, work_);
        }
        handOver(work_);
    }
    stopped_ = true;
    callback_ = nullptr;
}

}  // namespace kavrel
