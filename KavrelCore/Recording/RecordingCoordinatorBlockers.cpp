#include "KavrelCore/Recording/RecordingCoordinator.hpp"

namespace kavrel {

// A start refused for something on this machine (a permission, the microphone, free disk, the
// chunk folder) leaves the flow in its blocked phase, and the dashboard offers a start only from
// idle. The user mends the cause elsewhere, so the app asks again when it may have changed.
bool RecordingCoordinator::recheckStartBlocker() {
    RecordingPhase phase;
    std::optional<StartBlocker> blocker;
    {
        Lock guard(lock_);
        phase = machine_.phase;
        blocker = blockerStorage_;
    }
    bool resolved = false;
    switch (phase) {
        case RecordingPhase::permissionMicrophoneNeeded:
            resolved = recorder_->checkMicrophonePermission() == PermissionState::granted;
            break;
        case RecordingPhase::permissionSystemAudioNeeded:
            resolved = recorder_->checkSystemAudioPermission() == PermissionState::granted;
            break;
        case RecordingPhase::audioDeviceMissing:
            resolved = !recorder_->listMicrophones().empty();
            break;
        case RecordingPhase::limitBlocked:
            // A limit the backend set is not ours to check: only a new start asks it again.
            if (blocker == StartBlocker::insufficientDiskSpace()) {
                const auto freeBytes = chunkStore_->availableDiskBytes();
                resolved = !freeBytes || *freeBytes >= timings_.minDiskBytes;
            } else if (blocker == StartBlocker::storageUnavailable()) {
                resolved = chunkStore_->checkWritable().has_value();
            }
            break;
        default:
            return false;
    }
    if (!resolved) return false;
    {
        Lock guard(lock_);
        // A start or a sign-out that came meanwhile owns the flow now.
        if (machine_.phase != phase || blockerStorage_ != blocker) return false;
        blockerStorage_.reset();
    }
    notifyTick();
    note(LogLevel::info, "start blocker resolved — ready to start again");
    return fireIf(RecordingEvent::Kind::permissionResolved, [phase](RecordingPhase now) { return now == phase; })
        .has_value();
}

}  // namespace kavrel
