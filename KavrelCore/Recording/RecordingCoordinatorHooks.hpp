#pragma once

#include "KavrelCore/Recording/FinalizeRecipient.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// What the application supplies to the coordinator. Each may be called from any thread, also
/// concurrently, and may block (the coordinator calls them from worker threads). An empty hook
/// answers false, nothing, or does nothing.
struct RecordingCoordinatorHooks {
    /// True when the update policy demands an update before recording.
    std::function<bool()> isUpdateRequired;
    /// The user's profile name, when known.
    std::function<std::optional<std::string>()> currentProfileName;
    /// The signed-in session's access token; nothing when signed out.
    std::function<std::optional<std::string>()> currentAccessToken;
    /// Once after the backend accepted a finalise request, on a thread of its own: the chosen
    /// template id, the sent speaker names and the sent recipients.
    std::function<void(const std::optional<std::string>& templateId, const std::vector<std::string>& speakerNames,
                       const std::vector<FinalizeRecipient>& recipients)>
        onFinalizeSuccess;
    /// `frames` AAC frames of silence, encoded as the recorder encodes its chunks, to stand in
    /// for a chunk that was lost; nothing when no encoder can be had (the coordinator then
    /// writes silent frames of the same format itself).
    std::function<std::optional<std::vector<std::uint8_t>>(std::int64_t frames)> encodeSilence;
};

}  // namespace kavrel
