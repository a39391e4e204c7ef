#pragma once

#include "KavrelCore/Recording/RecordingAPI.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <memory>
#include <mutex>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The timings of `SpeakerMappingService` (`SpeakerMappingService::Config`), in seconds.
struct SpeakerMappingConfig {
    double longPollInterval = 2.0;
    double longPollDeadline = 10.0;
    double onDemandPollInterval = 1.5;
    double onDemandPollDeadline = 15.0;
    int gracePolls = 2;  ///< further reads after the backend finished without names
};

/// Fetches the speaker names the backend finds for a stopped recording, so the speaker review
/// opens with them: the long poll only waits for names, the on-demand way first asks the
/// backend to map now. Nothing fails towards the caller; every way ends in an `Outcome`.
/// Calls block (worker thread); `abort` may come from any thread. Never logs a name.
class SpeakerMappingService {
public:
    using Config = SpeakerMappingConfig;

    /// `names` (never empty), `none` with a reason, or `aborted`.
    struct Outcome {
        enum class Kind { names, none, aborted };

        Kind kind = Kind::aborted;
        std::vector<std::string> names;
        std::string reason;

        static Outcome withNames(std::vector<std::string> names) { return {Kind::names, std::move(names), {}}; }
        static Outcome none(std::string reason) { return {Kind::none, {}, std::move(reason)}; }
        static Outcome aborted() { return {Kind::aborted, {}, {}}; }

        bool operator==(const Outcome&) const = default;
    };

    SpeakerMappingService(std::shared_ptr<RecordingAPI> api, std::shared_ptr<Clock> clock, Config config = {});

    /// A new recording (or one taken up after a relaunch): clears both flags and the meeting id.
    void resetForNewRecording();
    /// A new confirmed stop: polls may run again; the on-demand flag and meeting id stay.
    void resetForNewStopFlow();
    /// A running poll ends with `aborted` at its next pass.
    void abort();

    /// The recording's meeting id, from the cache or the backend (a failure reads as none).
    std::optional<std::string> resolveMeetingId(const std::string& recordingId);
    /// Waits for names the backend produces on its own.
    Outcome pollLongRecordingMapping(const std::string& recordingId);
    /// Asks the backend to map now (once per recording) and waits for the names.
    Outcome runOnDemandMapping(const std::string& recordingId);

    const Config& config() const { return config_; }

    /// The reason of `Outcome::none` when the session is over: nothing can be asked until the
    /// user signs in again.
    static constexpr const char* signInRequiredReason = "sign_in_required";

private:
    /// The meeting id, or the reason why there is none.
    std::expected<std::string, std::string> findMeeting(const std::string& recordingId);
    Outcome poll(const std::string& meetingId, double interval, double deadline);
    bool isAborted() const;

    std::shared_ptr<RecordingAPI> api_;
    std::shared_ptr<Clock> clock_;
    const Config config_;
    mutable std::mutex lock_;
    bool abortFlag_ = false;
    bool didPostOnDemand_ = false;
    std::optional<std::string> cachedMeetingId_;
};

}  // namespace kavrel
