#pragma once

#include "KavrelCore/Recording/RecordingManifest.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// Where the recovery records live: the one of the running recording, and apart from it those
/// of recordings kept for a later sign-in (one that could not be finished yet, or one a newer
/// recording took the place of). No operation fails towards its caller.
class RecoveryStore {
public:
    virtual ~RecoveryStore() = default;
    /// The running recording's record, or nothing when there is none or it cannot be read.
    virtual std::optional<RecordingManifest> load() = 0;
    /// Writes the running recording's record. A record of another recording in its place is
    /// kept apart first (as `keep` does), never written over.
    virtual void save(const RecordingManifest& manifest) = 0;
    /// Removes the running recording's record.
    virtual void clear() = 0;

    /// The records kept apart, oldest recording first; those that cannot be read are left out.
    virtual std::vector<RecordingManifest> kept() = 0;
    /// Keeps the record apart under its recording's id, replacing that recording's earlier one.
    virtual void keep(const RecordingManifest& manifest) = 0;
    /// Removes the record kept apart for this recording, if any.
    virtual void forget(const std::string& recordingId) = 0;
};

}  // namespace kavrel
