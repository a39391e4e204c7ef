#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The speaker names on a meeting row and how far the backend's mapping is.
struct MeetingMappingRow {
    std::vector<std::string> participants;
    std::optional<std::string> earlyMappingStatus;

    bool operator==(const MeetingMappingRow&) const = default;
};

}  // namespace kavrel
