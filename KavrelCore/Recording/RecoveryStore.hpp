#pragma once

#include "KavrelCore/Recording/RecordingManifest.hpp"

#include <optional>

namespace kavrel {

/// Where the one recovery record lives. No operation fails towards its caller.
class RecoveryStore {
public:
    virtual ~RecoveryStore() = default;
    /// The stored record, or nothing when there is none or it cannot be read.
    virtual std::optional<RecordingManifest> load() = 0;
    /// Replaces the stored record.
    virtual void save(const RecordingManifest& manifest) = 0;
    /// Removes the stored record.
    virtual void clear() = 0;
};

}  // namespace kavrel
