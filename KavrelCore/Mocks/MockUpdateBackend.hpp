#pragma once

#include "KavrelCore/Updates/UpdateBackend.hpp"

#include <string>
#include <vector>

namespace kavrel {

/// A fixed update policy and two release notes, for mock mode and for a build without an
/// update feed. The running version is the latest, so the check says up to date.
///
/// `policy` and `notes` may be changed, but not while fetches run.
class MockUpdateBackend final : public UpdateBackend {
public:
    explicit MockUpdateBackend(const std::string& currentVersion);

    std::expected<UpdatePolicy, APIError> fetchPolicy() override;
    std::expected<std::vector<ReleaseNote>, APIError> fetchReleaseNotes() override;

    UpdatePolicy policy;
    std::vector<ReleaseNote> notes;
};

}  // namespace kavrel
