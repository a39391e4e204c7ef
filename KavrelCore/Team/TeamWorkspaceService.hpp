#pragma once

#include "KavrelCore/Team/OrgBranding.hpp"
#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamCreationResult.hpp"
#include "KavrelCore/Team/TeamFailure.hpp"
#include "KavrelCore/Team/TeamInvite.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Team/Workspace.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// A change of an optional column: absent leaves it as it is, an empty inner value clears it,
/// a text sets it.
using OptionalChange = std::optional<std::optional<std::string>>;

/// The team operations on the backend: the signed-in user's organisation, its members,
/// invitations, groups and branding, and team creation. Every call blocks; call it from a
/// worker thread. Implementations are safe to call from several threads at once.
class TeamWorkspaceService {
public:
    virtual ~TeamWorkspaceService() = default;

    /// The user's organisation; none when the user belongs to none.
    virtual std::expected<std::optional<Workspace>, TeamFailure> currentWorkspace() = 0;
    virtual std::expected<std::vector<TeamMember>, TeamFailure> listMembers() = 0;
    virtual std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() = 0;
    virtual std::expected<TeamInvite, TeamFailure> invite(std::string_view email, OrgRole role) = 0;
    virtual std::expected<void, TeamFailure> revokeInvite(std::string_view id) = 0;
    virtual std::expected<void, TeamFailure> removeMember(std::string_view userId) = 0;
    virtual std::expected<void, TeamFailure> changeRole(std::string_view userId, OrgRole role) = 0;
    /// The organisation's join address.
    virtual std::expected<std::string, TeamFailure> inviteLink() = 0;
    virtual std::expected<void, TeamFailure> updateWorkspaceName(std::string_view name) = 0;
    virtual std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view name,
                                                              std::string_view organizationId) = 0;
    virtual std::expected<void, TeamFailure> updateSubTeam(std::string_view id, std::string_view name,
                                                           const OptionalChange& brandColor,
                                                           const OptionalChange& brandLogoUrl) = 0;
    virtual std::expected<void, TeamFailure> deleteSubTeam(std::string_view id) = 0;
    virtual std::expected<OrgBranding, TeamFailure> organizationBranding(std::string_view organizationId) = 0;
    /// Each value that is given is saved; absent ones stay as they are.
    virtual std::expected<void, TeamFailure> updateOrgBranding(std::string_view organizationId,
                                                               const std::optional<std::string>& name,
                                                               const std::optional<std::string>& brandName,
                                                               const std::optional<std::string>& brandColor,
                                                               const std::optional<std::string>& brandFont,
                                                               const std::optional<std::string>& brandLogoUrl) = 0;
    /// Stores a logo below the organisation ("brand_logo.<ext>", "teams/<group>/logo.<ext>" or
    /// "teams/<group>/logo-<version>.<ext>")
    /// and answers its public address.
    virtual std::expected<std::string, TeamFailure> uploadLogo(std::string_view organizationId,
                                                               std::string_view subPath,
                                                               const std::vector<std::uint8_t>& data,
                                                               std::string_view contentType) = 0;
    /// Removes a stored logo below the organisation (`subPath` as given to `uploadLogo`).
    virtual std::expected<void, TeamFailure> removeLogo(std::string_view organizationId, std::string_view subPath) = 0;
    /// Moves a member into a group (a text), out of its group (empty inner value), or leaves it.
    virtual std::expected<void, TeamFailure> updateMember(std::string_view userId, const OptionalChange& subTeamId) = 0;
    virtual std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(
        std::string_view orgName, const std::vector<std::string>& invites) = 0;
};

}  // namespace kavrel
