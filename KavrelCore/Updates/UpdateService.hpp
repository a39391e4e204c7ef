#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Updates/UpdatePolicy.hpp"
#include "KavrelCore/Updates/UpdateStatus.hpp"

#include <string_view>

namespace kavrel {

/// Decides from the published policy whether the running version is up to date, may be
/// updated, or must be updated before it may record again.
class UpdateService {
public:
    /// Below the minimum: required, unless `now` is strictly before `mandatoryAfter` (then only
    /// available). Else below the latest: available. Else up to date.
    static UpdateStatus evaluate(const UpdatePolicy& policy, std::string_view currentVersion, Date now);
};

}  // namespace kavrel
