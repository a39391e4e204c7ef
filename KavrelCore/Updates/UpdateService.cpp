#include "KavrelCore/Updates/UpdateService.hpp"

#include "KavrelCore/Updates/SemVer.hpp"

namespace kavrel {

UpdateStatus UpdateService::evaluate(const UpdatePolicy& policy, std::string_view currentVersion, Date now) {
    if (SemVer::compare(currentVersion, policy.minimumSupportedVersion) < 0) {
        // The mandatory date only postpones a refusal.
        if (policy.mandatoryAfter && now < *policy.mandatoryAfter) return UpdateStatus::updateAvailable(policy);
        return UpdateStatus::updateRequired(policy);
    }
    if (SemVer::compare(currentVersion, policy.latestVersion) < 0) return UpdateStatus::updateAvailable(policy);
    return UpdateStatus::upToDate();
}

}  // namespace kavrel
