#pragma once

#include <cstdint>
#include <string>

namespace kavrel {

/// What the success screen shows of a finalised recording.
struct SuccessSummary {
    std::string meetingName;
    std::int64_t durationSeconds = 0;
    std::int64_t externalRecipientCount = 0;
    /// The recording's end may be missing: its newest chunks were lost and it was finished with
    /// what the server holds.
    bool endMayBeMissing = false;

    /// "alleen jij", "jij + 1", "jij + n".
    std::string recipientLabel() const;

    bool operator==(const SuccessSummary&) const = default;
};

}  // namespace kavrel
