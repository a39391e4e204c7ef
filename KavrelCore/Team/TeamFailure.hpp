#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Team/TeamError.hpp"

#include <string>
#include <variant>

namespace kavrel {

/// What a team operation fails with: one of its own `TeamError` cases, or the backend client's
/// `APIError` passed on unchanged (the reads fail only with the latter).
using TeamFailure = std::variant<TeamError, APIError>;

/// For logs and test output.
std::string describe(const TeamFailure& failure);

}  // namespace kavrel
