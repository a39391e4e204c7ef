#pragma once

#include "KavrelCore/Mocks/MockSubTeamStore.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kavrel {

/// The team service of mock mode: one demo organisation (or none) in memory, answered at once,
/// without rights checks. The groups live in a `MockSubTeamStore` shared with the mock template
/// service.
class MockTeamService final : public TeamWorkspaceService {
public:
    using TeamCreated = std::function<void(const Workspace&, const TeamCreationResult&)>;

    /// Who is signed in, as an organisation's member row would name them.
    struct Person {
        std::string userId;
        std::string email;
        std::optional<std::string> fullName;
    };
    /// The signed-in person, asked when an organisation is created; none when nobody is.
    using SignedInPerson = std::function<std::optional<Person>()>;

    /// The demo sign-in account's address, the demo owner's row.
    /// Reserved names only: no demo address or link may lead to a real company or site.
    static constexpr std::string_view demoOwnerEmail = "demo@kavrey.example";
    static constexpr std::string_view demoCompany = "Veldkamp";
    static constexpr std::string_view demoDomain = "veldkamp.example";
    static constexpr std::string_view defaultWebSite = "https://kavrey.example";

    /// With `hasTeam` the demo organisation and its four members, the demo sign-in account its
    /// owner; without, neither. An organisation created later has `creator` as its owner (the
    /// demo account when no one is signed in or no `creator` is given).
    MockTeamService(std::shared_ptr<Clock> clock, bool hasTeam, std::shared_ptr<MockSubTeamStore> groups = nullptr,
                    std::string webSiteURL = std::string(defaultWebSite), SignedInPerson creator = {});

    /// The user id of the demo owner's row: that of the demo sign-in account's sessions.
    static std::string demoOwnerId();

    std::optional<Workspace> workspace() const;
    void setWorkspace(std::optional<Workspace> workspace);
    /// Told once about every organisation a team creation makes, after the service's lock is released.
    void setOnTeamCreated(TeamCreated callback);
    const std::shared_ptr<MockSubTeamStore>& groups() const { return groups_; }

    std::expected<std::optional<Workspace>, TeamFailure> currentWorkspace() override;
    std::expected<std::vector<TeamMember>, TeamFailure> listMembers() override;
    std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() override;
    std::expected<TeamInvite, TeamFailure> invite(std::string_view email, OrgRole role) override;
    std::expected<void, TeamFailure> revokeInvite(std::string_view id) override;
    std::expected<void, TeamFailure> removeMember(std::string_view userId) override;
    std::expected<void, TeamFailure> changeRole(std::string_view userId, OrgRole role) override;
    std::expected<std::string, TeamFailure> inviteLink() override;
    std::expected<void, TeamFailure> updateWorkspaceName(std::string_view name) override;
    std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view name, std::string_view organizationId) override;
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
    std::expected<std::string, TeamFailure> uploadLogo(std::string_view organizationId, std::string_view subPath,
                                                       const std::vector<std::uint8_t>& data,
                                                       std::string_view contentType) override;
    std::expected<void, TeamFailure> removeLogo(std::string_view organizationId, std::string_view subPath) override;
    std::expected<void, TeamFailure> updateMember(std::string_view userId, const OptionalChange& subTeamId) override;
    std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(
        std::string_view orgName, const std::vector<std::string>& invites) override;

    /// "Acme Data B.V." gives "acme-data-b-v": lower-case letters and digits, every other run of
    /// characters one "-", none at either end.
    static std::string slug(std::string_view name);

private:
    static TeamMember demoOwner();
    /// The owner row of a new organisation: the signed-in person, else the demo owner.
    TeamMember creatorRow() const;

    mutable std::mutex lock_;
    std::optional<Workspace> workspace_;
    std::vector<TeamMember> members_;
    std::vector<TeamInvite> invites_;
    std::shared_ptr<Clock> clock_;
    TeamCreated onTeamCreated_;
    std::shared_ptr<MockSubTeamStore> groups_;
    OrgBranding branding_;
    std::string webSiteURL_;
    SignedInPerson creator_;
};

}  // namespace kavrel
