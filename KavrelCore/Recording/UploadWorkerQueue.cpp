#include "KavrelCore/Recording/UploadWorker.hpp"

#include "KavrelCore/Recording/ChunkAudio.hpp"

#include <algorithm>
#include <list>
#include <stop_token>

namespace kavrel {

void UploadWorker::enqueue(std::span<const std::uint8_t> data, std::int64_t sequence, bool isFinal, double, int) {
    std::optional<std::string> recordingId;
    std::uint64_t generation;
    {
        std::lock_guard guard(lock_);
        recordingId = recordingId_;
        generation = generation_;
    }
    if (!recordingId) {
        logger_->warn("enqueue before configure \xe2\x80\x94 chunk " + std::to_string(sequence) + " dropped");
        return;
    }

    const auto stored = chunkStore_->store(*recordingId, sequence, data);
    if (!stored) {
        // The bytes go with this call: the chunk is remembered, with its length, so that the
        // finalise can put silence of that length in its place rather than lose what follows.
        const auto frames = ChunkAudio::measure(data).frames;
        bool report = false;
        {
            std::lock_guard guard(lock_);
            if (generation == generation_ && !uploadedSequencesSet_.contains(sequence)) {
                failedChunksMap_[sequence] = "Disk write failed: " + stored.error().message;
                unstoredChunkFrames_[sequence] = frames;
                report = true;
            }
        }
        if (report) {
            auto failed = event(NativeUploadEventKind::failed);
            failed.sequence = sequence;
            failed.message = diskWriteFailedMessage;
            publish(failed);
        }
        return;
    }

    {
        std::lock_guard guard(lock_);
        // A new recording took over meanwhile: the chunk stays on disk under its own recording.
        if (generation != generation_) return;
        unstoredChunkFrames_.erase(sequence);
        lastSequenceValue_ = std::max(lastSequenceValue_, sequence);
        if (!uploadedSequencesSet_.contains(sequence) && !pendingSet_.contains(sequence) &&
            !inFlightSequences_.contains(sequence)) {
            pendingSequences_.push_back(sequence);
            pendingSet_.insert(sequence);
        }
    }
    auto storedEvent = event(NativeUploadEventKind::stored);
    storedEvent.sequence = sequence;
    storedEvent.count = *stored;
    if (isFinal) storedEvent.mode = "final";
    publish(storedEvent);
    scheduleDrain();
}

void UploadWorker::scheduleDrain() {
    std::uint64_t generation = 0;
    std::shared_ptr<DrainGroup> running;
    bool start = false;
    {
        std::lock_guard guard(lock_);
        if (draining_) {
            running = activeGroup_;
        } else {
            draining_ = true;
            generation = generation_;
            start = true;
        }
    }
    if (running) {
        // New work for the running drain: it fills free upload slots at once.
        {
            std::lock_guard guard(running->lock);
            running->wake = true;
        }
        running->changed.notify_all();
    }
    if (!start) return;
    publish(event(NativeUploadEventKind::uploadGuardStarted));
    startDrainTask(generation);
}

void UploadWorker::startDrainTask(std::uint64_t generation) {
    std::vector<Drain> ended;
    {
        std::lock_guard guard(drainsLock_);
        if (shutDown_) return;
        for (auto it = drains_.begin(); it != drains_.end();) {
            if (it->finished->load()) {
                ended.push_back(std::move(*it));
                it = drains_.erase(it);
            } else {
                ++it;
            }
        }
        auto finished = std::make_shared<std::atomic<bool>>(false);
        Task task([weak = weak_from_this(), generation, finished] {
            if (auto self = weak.lock()) self->drainLoop(generation);
            finished->store(true);
        });
        drains_.push_back(Drain{std::move(task), std::move(finished), generation});
    }
    // `ended` joins here, outside the locks; those threads have finished their work.
}

std::optional<std::int64_t> UploadWorker::nextPendingSequence(std::uint64_t generation) {
    std::lock_guard guard(lock_);
    if (generation != generation_) return std::nullopt;
    while (!pendingSequences_.empty()) {
        const auto sequence = pendingSequences_.front();
        pendingSequences_.pop_front();
        pendingSet_.erase(sequence);
        if (uploadedSequencesSet_.contains(sequence)) continue;
        inFlightSequences_.insert(sequence);
        return sequence;
    }
    return std::nullopt;
}

void UploadWorker::drainLoop(std::uint64_t generation) {
    // A sliding window: start uploads until the window is full or the queue is empty; start
    // more whenever an upload ends or new work arrives; the group ends when nothing runs and
    // the queue yields nothing. The drain keeps the worker alive until every child is joined.
    struct Child {
        Task task;
        bool done = false;
    };
    const int window = std::max(1, config_.maxParallelUploads);
    const auto group = std::make_shared<DrainGroup>();
    std::list<Child> children;
    int running = 0;
    {
        std::lock_guard guard(lock_);
        if (generation == generation_) activeGroup_ = group;
    }

    const std::stop_token stop = Task::currentStopToken();
    std::stop_callback cancelChildren(stop, [&] {
        std::lock_guard guard(group->lock);
        for (auto& child : children) child.task.cancel();
        group->changed.notify_all();
    });

    std::unique_lock guard(group->lock);
    while (true) {
        bool exhausted = false;
        while (running < window && !stop.stop_requested()) {
            guard.unlock();
            const auto sequence = nextPendingSequence(generation);
            guard.lock();
            if (!sequence) {
                exhausted = true;
                break;
            }
            ++running;
            auto child = children.emplace(children.end());
            child->task = Task([this, sequence = *sequence, generation, child, &group, &running] {
                // A child goes on with the next queued chunk when its own is done: one thread
                // (and one open connection) per place in the window, not per chunk.
                std::vector<std::uint8_t> buffer;
                for (std::optional<std::int64_t> next = sequence; next && !Task::isCurrentCancelled();
                     next = nextPendingSequence(generation)) {
                    upload(*next, generation, buffer);
                }
                std::lock_guard childGuard(group->lock);
                child->done = true;
                --running;
                group->wake = true;
                group->changed.notify_all();
            });
            if (stop.stop_requested()) child->task.cancel();
        }
        if (running == 0 && (exhausted || stop.stop_requested())) break;
        group->changed.wait(guard, stop, [&] { return group->wake; });
        group->wake = false;

        std::list<Child> ended;
        for (auto it = children.begin(); it != children.end();) {
            auto next = std::next(it);
            if (it->done) ended.splice(ended.end(), children, it);
            it = next;
        }
        guard.unlock();
        ended.clear();  // joins threads that are done
        guard.lock();
    }
    // Every child has ended; the list is taken out under the lock, which the stop callback
    // reads it under, and joined outside.
    std::list<Child> remaining;
    remaining.splice(remaining.end(), children);
    guard.unlock();
    remaining.clear();

    bool more = false;
    std::int64_t uploadedCount = 0;
    std::int64_t failedCount = 0;
    {
        std::lock_guard lockGuard(lock_);
        if (activeGroup_ == group) activeGroup_.reset();
        if (generation != generation_) return;  // the recording changed; its new drain reports
        draining_ = false;
        more = !pendingSequences_.empty();
        uploadedCount = static_cast<std::int64_t>(uploadedSequencesSet_.size());
        failedCount = static_cast<std::int64_t>(failedChunksMap_.size());
    }
    if (more && !stop.stop_requested()) {
        scheduleDrain();
        return;
    }
    auto drained = event(NativeUploadEventKind::drained);
    drained.uploadedCount = uploadedCount;
    drained.failedCount = failedCount;
    publish(drained);
    publish(event(NativeUploadEventKind::uploadGuardEnded));
}

}  // namespace kavrel
