#pragma once

#include "KavrelCore/Updates/UpdatePolicy.hpp"

#include <optional>
#include <utility>

namespace kavrel {

/// What the update check found; `unknown` until a check has succeeded.
struct UpdateStatus {
    enum class Kind { updateAvailable, updateRequired, upToDate, unknown };

    Kind kind = Kind::unknown;
    /// The policy that led to `updateAvailable` or `updateRequired`; absent otherwise.
    std::optional<UpdatePolicy> policy;

    static UpdateStatus updateAvailable(UpdatePolicy policy) { return {Kind::updateAvailable, std::move(policy)}; }
    static UpdateStatus updateRequired(UpdatePolicy policy) { return {Kind::updateRequired, std::move(policy)}; }
    static UpdateStatus upToDate() { return {Kind::upToDate, std::nullopt}; }
    static UpdateStatus unknown() { return {Kind::unknown, std::nullopt}; }

    bool isUpdateRequired() const { return kind == Kind::updateRequired; }

    bool operator==(const UpdateStatus&) const = default;
};

}  // namespace kavrel
