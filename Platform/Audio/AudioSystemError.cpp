/*
 * Formats audio errors for the log and recognises denied access.
 */
#include "Platform/Audio/AudioSystemError.hpp"

#include <fmt/format.h>
#include <pulse/def.h>

namespace kavrel {

std::string AudioSystemError::describe() const { return fmt::format("osStatus({}, \"{}\")", status, text); }

// Matches only the positive code, not a negated return value.
bool AudioSystemError::refusedAccess() const { return status == PA_ERR_ACCESS; }

}  // namespace kavrel
