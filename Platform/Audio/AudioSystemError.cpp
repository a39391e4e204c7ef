#include "Platform/Audio/AudioSystemError.hpp"

#include <fmt/format.h>

namespace kavrel {

std::string AudioSystemError::describe() const { return fmt::format("osStatus({}, \"{}\")", status, text); }

}  // namespace kavrel
