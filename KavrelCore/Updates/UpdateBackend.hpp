#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"
#include "KavrelCore/Updates/UpdatePolicy.hpp"

#include <expected>
#include <vector>

namespace kavrel {

/// Where the update policy and the release notes come from.
class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;
    /// Both block; call them from a worker thread.
    virtual std::expected<UpdatePolicy, APIError> fetchPolicy() = 0;
    virtual std::expected<std::vector<ReleaseNote>, APIError> fetchReleaseNotes() = 0;
};

}  // namespace kavrel
