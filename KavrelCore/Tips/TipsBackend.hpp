#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Tips/TipsResponse.hpp"

#include <expected>

namespace kavrel {

/// Where the dashboard tips come from.
class TipsBackend {
public:
    virtual ~TipsBackend() = default;
    /// Blocks; call from a worker thread.
    virtual std::expected<TipsResponse, APIError> fetchTips() = 0;
};

}  // namespace kavrel
