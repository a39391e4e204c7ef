/*
 * Carries out the TeamWorkspaceService operations with clients, a clock and a sign-in lookup that
 * are handed in at construction. Results and failures come back in a std::expected, so callers
 * must test it before they use the value. Member operations derive the organisation from the
 * signed-in user, while the group, branding and logo operations work with the ids their caller
 * passes.
 */
#pragma once

#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

/// The team operations over the backend's tables, procedures, storage and edge functions.
/// Holds no state of its own: every call reads the signed-in user and the backend afresh.
class LiveTeamWorkspaceService final : public TeamWorkspaceService {
public:
    /// The signed-in user's id, or none when nobody is signed in.
    using CurrentUserId = std::function<std::optional<std::string>()>;

    /// `webSiteURL` is the product's web site; join addresses are its "join/" page.
    LiveTeamWorkspaceService(std::shared_ptr<SupabaseRestClient> rest, CurrentUserId currentUserId,
                             std::shared_ptr<SupabaseFunctionClient> functions, std::shared_ptr<Clock> clock,
                             std::string webSiteURL);

    // A success may hold none, which stands for no usable organisation; test both levels.
    std::expected<std::optional<Workspace>, TeamFailure> currentWorkspace() override;
    // A member whose address could not be found stays in the list with an empty email.
    std::expected<std::vector<TeamMember>, TeamFailure> listMembers() override;
    // Fails only when the workspace cannot be determined; a failed invitation query gives an empty
    // list.
    std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() override;
    // Accepts OrgRole::member alone. The id in the result is made locally and is not the
    // backend's.
    std::expected<TeamInvite, TeamFailure> invite(std::string_view email, OrgRole role) override;
    std::expected<void, TeamFailure> revokeInvite(std::string_view id) override;
    std::expected<void, TeamFailure> removeMember(std::string_view userId) override;
    std::expected<void, TeamFailure> changeRole(std::string_view userId, OrgRole role) override;
    std::expected<std::string, TeamFailure> inviteLink() override;
    std::expected<void, TeamFailure> updateWorkspaceName(std::string_view name) override;
    std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view name, std::string_view organizationId) override;
    // In an OptionalChange an outer none keeps the stored value and an inner none clears it.
    std::expected<void, TeamFailure> updateSubTeam(std::string_view id, std::string_view name,
                                                   const OptionalChange& brandColor,
                                                   const OptionalChange& brandLogoUrl) override;
    std::expected<void, TeamFailure> deleteSubTeam(std::string_view id) override;
    std::expected<OrgBranding, TeamFailure> organizationBranding(std::string_view organizationId) override;
    std::expected<void, TeamFailure> updateOrgBranding(std::string_view organizationId,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& brandName,
                                                       const std::optional<std::string>& brandColor,
                                                       const std::optional<std::string>& brandFont,
                                                       const std::optional<std::string>& brandLogoUrl) override;
    // The type is worked out from data, and contentType has no influence on it. The returned
    // address includes the upload time.
    std::expected<std::string, TeamFailure> uploadLogo(std::string_view organizationId, std::string_view subPath,
                                                       const std::vector<std::uint8_t>& data,
                                                       std::string_view contentType) override;
    std::expected<void, TeamFailure> removeLogo(std::string_view organizationId, std::string_view subPath) override;
    std::expected<void, TeamFailure> updateMember(std::string_view userId, const OptionalChange& subTeamId) override;
    // Unusable addresses in invites are skipped without a failure, so fewer may be sent than were
    // passed.
    std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(
        std::string_view orgName, const std::vector<std::string>& invites) override;

private:
    /// The signed-in user's organisation id; `notAuthorized` without one.
    std::expected<std::string, TeamFailure> currentOrganizationId();
    /// A write on "organization_members" for one member of the current organisation.
    SupabaseRestClient::Filters memberFilters(const std::string& organizationId, std::string_view userId) const;

    // Must not be null, as calls go through it unchecked.
    std::shared_ptr<SupabaseRestClient> rest_;
    // Must hold a callable: calling an empty std::function throws std::bad_function_call instead
    // of returning a failure.
    CurrentUserId currentUserId_;
    std::shared_ptr<SupabaseFunctionClient> functions_;
    std::shared_ptr<Clock> clock_;
    // Read by inviteLink alone, so an unusable address shows up there and not at construction.
    std::string webSiteURL_;
};

}  // namespace kavrel
