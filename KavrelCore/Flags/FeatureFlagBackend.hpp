#pragma once

#include "KavrelCore/Networking/APIError.hpp"

#include <expected>
#include <map>
#include <string>

namespace kavrel {

/// Where fresh feature flags come from: a map of the backend's flag names to their values.
class FeatureFlagBackend {
public:
    virtual ~FeatureFlagBackend() = default;
    /// Blocks; call from a worker thread.
    virtual std::expected<std::map<std::string, bool>, APIError> fetchFlags() = 0;
};

}  // namespace kavrel
