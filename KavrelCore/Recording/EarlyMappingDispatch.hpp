#pragma once

#include <optional>
#include <string>

namespace kavrel {

/// What "early-speaker-mapping" answered.
struct EarlyMappingDispatch {
    std::optional<std::string> status;
    std::optional<std::string> reason;

    /// Whether polling the meeting row is worthwhile: status "dispatched", or reason
    /// "already_pending", "already_done" or "participants_present".
    bool shouldPoll() const {
        if (status == "dispatched") return true;
        return reason == "already_pending" || reason == "already_done" || reason == "participants_present";
    }

    bool operator==(const EarlyMappingDispatch&) const = default;
};

}  // namespace kavrel
