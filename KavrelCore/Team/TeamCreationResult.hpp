#pragma once

namespace kavrel {

/// The answer of a team creation.
struct TeamCreationResult {
    /// How many invitations the backend sent; 0 when its answer does not say.
    int invitesSent = 0;

    bool operator==(const TeamCreationResult&) const = default;
};

}  // namespace kavrel
