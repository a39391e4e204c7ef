#pragma once

#include "KavrelCore/Recording/RecorderError.hpp"

#include <string>

namespace kavrel {

/// A readable description of a recorder failure, for the diagnostics log.
std::string describe(const RecorderError& error);

}  // namespace kavrel
