#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel {

/// What the success screen shows of a finalised recording.
struct SuccessSummary {
    /// A stretch of the recording whose audio was lost: silence stands in its place.
    struct LostStretch {
        double startSeconds = 0;  ///< where it begins in the delivered recording
        double seconds = 0;

        bool operator==(const LostStretch&) const = default;
    };

    std::string meetingName;
    /// The length of the recording that was delivered (what the report is made of); the run's
    /// active time only when the chunks' audio could not be read.
    std::int64_t durationSeconds = 0;
    std::int64_t externalRecipientCount = 0;
    /// The recording's end may be missing: its newest chunks were lost and it was finished with
    /// what the server holds.
    bool endMayBeMissing = false;
    /// The stretches lost for good, in order; neighbouring lost chunks make one stretch.
    std::vector<LostStretch> lostStretches{};

    /// "alleen jij", "jij + 1", "jij + n".
    std::string recipientLabel() const;

    bool operator==(const SuccessSummary&) const = default;
};

}  // namespace kavrel
