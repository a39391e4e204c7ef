#pragma once

#include "KavrelCore/Team/TeamError.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The organisation's groups in mock mode, shared by the mock team service (which creates,
/// changes and deletes them) and the mock template service (which lists them), so a group made
/// on the team screens appears wherever groups are listed. Starts with the two demo groups.
class MockSubTeamStore {
public:
    MockSubTeamStore();

    std::vector<SubTeam> list() const;
    /// Trims the name; fails with "Vul een groepsnaam in." or, when a group of that name (any
    /// letter case) exists, "Een groep met deze naam bestaat al.".
    std::expected<SubTeam, TeamError> create(std::string_view name);
    /// The first group with the id takes the name as given and each given colour or logo (an
    /// empty inner value clears it); an unknown id changes nothing.
    void update(std::string_view id, std::string_view name, const OptionalChange& brandColor,
                const OptionalChange& brandLogoUrl);
    void remove(std::string_view id);

private:
    mutable std::mutex lock_;
    std::vector<SubTeam> groups_;
};

}  // namespace kavrel
