#pragma once

#include "KavrelCore/Recording/RecordingStatus.hpp"

#include <optional>
#include <string_view>

namespace kavrel::RecordingStatusParser {

/// Reads a reply of "get_recording_status" in any of the shapes the backend uses: one status
/// object, an array of them, either wrapped under "status", "data" or "result", or JSON text
/// inside a JSON string. Of several rows the most advanced wins (the first among equals).
/// Nothing when the reply holds no recognisable row. Never fails.
std::optional<RecordingStatus> parse(std::string_view reply);

}  // namespace kavrel::RecordingStatusParser
