#pragma once

#include "KavrelCore/Mocks/MockStorageFolder.hpp"
#include "KavrelCore/Recording/DiagnosticsPayload.hpp"
#include "KavrelCore/Recording/FinalizePayload.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kavrel {

/// The hosted backend of mock mode: one instance per process, shared by every mock service
/// built over it. Its state lives in memory; the chunks its storage accepts are also kept as
/// files (`MockStorageFolder`), so nothing recorded is lost.
///
/// One lock guards the whole state; `withState` runs a body under it. Bodies must be short and
/// must not call back into the backend.
class MockBackend {
public:
    /// The meeting row of a registered recording.
    struct MeetingRecord {
        std::string meetingId;
        std::vector<std::string> participants;
        std::optional<std::string> status;

        bool operator==(const MeetingRecord&) const = default;
    };

    /// One diagnostics push; the user id is not kept.
    struct DiagnosticSync {
        std::string recordingId;
        DiagnosticsPayload payload;
    };

    struct State {
        /// The chunk sequences the mock server holds, per recording key.
        std::map<std::string, std::set<std::int64_t>> uploadedChunks;
        /// The meeting row of each registered recording, by recording id.
        std::map<std::string, MeetingRecord> meetings;
        /// Every finalise body received, in arrival order.
        std::vector<FinalizePayload> finalized;
        /// When each recording was last finalised (wall clock).
        std::map<std::string, Date> finalizedAt;
        /// Every diagnostic sync received, in arrival order.
        std::vector<DiagnosticSync> diagnosticSyncs;
        /// The speaker names the simulated mapping fills in.
        std::vector<std::string> mappingNames{"Sanne de Vries", "Joris Bakker"};
        /// Seconds the simulated speaker mapping takes.
        double mappingDelay = 1.0;
        /// Recordings registered so far; part of each new recording id.
        std::int64_t recordingCounter = 0;
    };

    /// Why an upload was not recorded.
    enum class ChunkRefusal {
        /// The recording key cannot name a storage folder.
        unusableKey,
        /// The chunk's file could not be written.
        writeFailed,
    };

    /// `clock` times the simulated speaker mapping; `wallClock` dates finalise calls and the
    /// processing windows (the system clock in the application; tests may share one manual
    /// clock). Accepted chunks go below `storageFolder`.
    MockBackend(std::shared_ptr<Clock> clock, std::filesystem::path storageFolder,
                std::shared_ptr<Clock> wallClock = std::make_shared<SystemClock>());
    /// Ends simulated mappings still waiting.
    ~MockBackend();
    MockBackend(const MockBackend&) = delete;
    MockBackend& operator=(const MockBackend&) = delete;

    template <typename Body>
    decltype(auto) withState(Body&& body) {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(state_);
    }

    const std::shared_ptr<Clock>& clock() const { return clock_; }
    const std::shared_ptr<Clock>& wallClock() const { return wallClock_; }
    const MockStorageFolder& storage() const { return storage_; }

    /// The meeting id of a registered recording; nothing for an unknown one.
    std::optional<std::string> meetingIdOf(const std::string& recordingId);

    /// Keeps an uploaded chunk: the storage key is a recorded key equal to `recordingKey`
    /// either as it stands or with "/" and ":" turned into "_" (the form of the mock upload
    /// addresses), else `recordingKey` itself. The bytes are written to that key's folder
    /// before the sequence counts as held. Answers the storage key.
    std::expected<std::string, ChunkRefusal> recordChunk(const std::string& recordingKey, std::int64_t sequence,
                                                         std::span<const std::uint8_t> bytes);

    /// Starts the simulated speaker mapping of a meeting: `mappingDelay` seconds (the value now)
    /// after this call on `clock`, every meeting row with that id gets the mapping names and
    /// status "done". Returns at once.
    void completeMappingAfterDelay(std::string meetingId);

private:
    struct MappingTask {
        Task task;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void runMapping(const std::string& meetingId, Date due);

    std::mutex lock_;
    State state_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Clock> wallClock_;
    MockStorageFolder storage_;

    std::mutex tasksLock_;
    std::vector<MappingTask> mappingTasks_;
};

}  // namespace kavrel
