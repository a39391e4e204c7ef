#pragma once

#include <optional>
#include <string_view>

namespace kavrel {

/// How far the backend has come with one meeting's recording.
enum class RecordingStatusPhase { recording, transcribing, generating, delivered, failed };

std::string_view toString(RecordingStatusPhase phase);
/// Exactly the five text values, case-sensitive.
std::optional<RecordingStatusPhase> recordingStatusPhaseFromString(std::string_view text);
/// Chooses among several rows of one reply: higher wins; `failed` ranks lowest.
int rank(RecordingStatusPhase phase);

}  // namespace kavrel
