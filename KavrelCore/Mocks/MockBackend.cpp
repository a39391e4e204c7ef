#include "KavrelCore/Mocks/MockBackend.hpp"

namespace kavrel {

namespace {

std::string underscored(std::string key) {
    for (char& c : key) {
        if (c == '/' || c == ':') c = '_';
    }
    return key;
}

}  // namespace

MockBackend::MockBackend(std::shared_ptr<Clock> clock, std::filesystem::path storageFolder,
                         std::shared_ptr<Clock> wallClock)
    : clock_(std::move(clock)), wallClock_(std::move(wallClock)), storage_(std::move(storageFolder)) {}

MockBackend::~MockBackend() {
    std::vector<MappingTask> tasks;
    {
        std::lock_guard guard(tasksLock_);
        tasks.swap(mappingTasks_);
    }
    for (auto& pending : tasks) pending.task.cancelAndJoin();
}

std::optional<std::string> MockBackend::meetingIdOf(const std::string& recordingId) {
    return withState([&](const State& state) -> std::optional<std::string> {
        const auto meeting = state.meetings.find(recordingId);
        if (meeting == state.meetings.end()) return std::nullopt;
        return meeting->second.meetingId;
    });
}

std::expected<std::string, MockBackend::ChunkRefusal> MockBackend::recordChunk(const std::string& recordingKey,
                                                                               std::int64_t sequence,
                                                                               std::span<const std::uint8_t> bytes) {
    const std::string storageKey = withState([&](State& state) {
        if (state.uploadedChunks.contains(recordingKey)) return recordingKey;
        for (const auto& [key, sequences] : state.uploadedChunks) {
            if (underscored(key) == recordingKey) return key;
        }
        return recordingKey;
    });
    if (!MockStorageFolder::folderName(storageKey)) return std::unexpected(ChunkRefusal::unusableKey);
    // Written outside the lock: the file is the slow part, and the sequence only counts as
    // held once its bytes are on disk.
    if (!storage_.store(storageKey, sequence, bytes)) return std::unexpected(ChunkRefusal::writeFailed);
    withState([&](State& state) { state.uploadedChunks[storageKey].insert(sequence); });
    return storageKey;
}

void MockBackend::completeMappingAfterDelay(std::string meetingId) {
    const double delay = withState([](const State& state) { return state.mappingDelay; });
    // Counted from the trigger, so a slow start of the thread does not lengthen the delay.
    const Date due = clock_->now() + secondsToDuration(delay);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Task task([this, meetingId = std::move(meetingId), due, finished] {
        runMapping(meetingId, due);
        finished->store(true);
    });

    std::vector<MappingTask> done;
    {
        std::lock_guard guard(tasksLock_);
        std::vector<MappingTask> running;
        for (auto& pending : mappingTasks_) {
            (pending.finished->load() ? done : running).push_back(std::move(pending));
        }
        running.push_back({std::move(task), std::move(finished)});
        mappingTasks_.swap(running);
    }
    // `done` joins here, outside the lock; those threads have already left their bodies.
}

void MockBackend::runMapping(const std::string& meetingId, Date due) {
    // Only the backend's own end cancels the task; a sleep cut short any other way carries on.
    (void)clock_->sleep(secondsBetween(clock_->now(), due));
    if (Task::isCurrentCancelled()) return;
    withState([&](State& state) {
        for (auto& [recordingId, meeting] : state.meetings) {
            if (meeting.meetingId != meetingId) continue;
            meeting.participants = state.mappingNames;
            meeting.status = "done";
        }
    });
}

}  // namespace kavrel
