/*
 * Derives from the model's fields and the team snapshot whether a recording may start, whether
 * call audio is out of reach and which sidebar sections are visible.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"

namespace kavrel {

bool AppModel::canStartFromUI() const { return phase_ == RecordingPhase::idle && isSignedIn_; }

bool AppModel::callAudioUnavailable() const {
    return systemAudioMode_ == SystemAudioMode::system && systemAudioPermission_ == PermissionState::granted &&
           audioCapturePermission_ != PermissionState::granted;
}

// Without a snapshot or a workspace nobody is restricted.
bool AppModel::isRestrictedOrgMember() const {
    const auto snapshot = env_.teamCenter()->snapshot();
    if (!snapshot || !snapshot->workspace) return false;
    // Once a workspace is known, a user without a session or absent from the member list keeps
    // this role and so counts as restricted.
    OrgRole role = OrgRole::member;
    if (const auto session = currentSession()) {
        for (const auto& member : snapshot->members) {
            if (member.userId == session->user.id) {
                role = member.role;
                break;
            }
        }
    }
    return role == OrgRole::member || role == OrgRole::reader;
}

std::vector<SidebarSection> AppModel::visibleSidebarSections() const {
    if (isRestrictedOrgMember()) return {SidebarSection::home, SidebarSection::settings};
    return {SidebarSection::home, SidebarSection::team, SidebarSection::settings};
}

}  // namespace kavrel
