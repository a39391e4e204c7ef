/*
 * Plays the team backend from memory: organisation, members, invites and branding sit behind one
 * mutex, while groups are passed on to a shared store with its own lock. Construction either fills
 * in the demo organisation or leaves none, in which case `createTeamOrganization` can make one and
 * then tells the registered callback. Edits and removals that match nothing still succeed, so
 * callers cannot learn from the result whether a row existed.
 */
#include "KavrelCore/Mocks/MockTeamService.hpp"

#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"
#include "KavrelCore/Team/LogoUpload.hpp"
#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

namespace kavrel {

namespace {

// Gives a bare `std::unexpected`, which converts to the result type of whichever method returns
// it.
std::unexpected<TeamFailure> fail(TeamError error) { return std::unexpected(TeamFailure(std::move(error))); }

std::string organisationName() { return std::string(MockTeamService::demoCompany) + " B.V."; }

std::string joinAddress(const std::string& webSite, const std::string& slug) {
    std::string base = webSite;
    // Drops one closing slash, so a site given with or without it leads to the same join address.
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/join/" + slug;
}

}  // namespace

// When no store is passed, the service makes its own, which others can share through `groups()`.
// The demo branding is set in either case, even without an organisation.
MockTeamService::MockTeamService(std::shared_ptr<Clock> clock, bool hasTeam, std::shared_ptr<MockSubTeamStore> groups,
                                 std::string webSiteURL, SignedInPerson creator)
    : clock_(std::move(clock)),
      groups_(groups ? std::move(groups) : std::make_shared<MockSubTeamStore>()),
      branding_{organisationName(), std::string(demoCompany), "#1F4DBA", "Calibri", std::nullopt},
      webSiteURL_(std::move(webSiteURL)),
      creator_(std::move(creator)) {
    if (!hasTeam) return;
    const std::string domain(demoDomain);
    // Uses the member `webSiteURL_`, because the parameter of nearly the same name has been moved
    // from by now.
    workspace_ = Workspace{"org-mock", organisationName(), joinAddress(webSiteURL_, slug(demoCompany) + "-k7q2"), false,
                           domain};
    // The last row has no full name, so the demo data also covers a member known by address alone.
    members_ = {demoOwner(),
                {"u2", "u2", "sanne.devries@" + domain, "Sanne de Vries", OrgRole::admin, std::nullopt},
                {"u3", "u3", "joris.bakker@" + domain, "Joris Bakker", OrgRole::member, std::nullopt},
                {"u4", "u4", "nieuw@" + domain, std::nullopt, OrgRole::member, std::nullopt}};
}

std::string MockTeamService::demoOwnerId() { return MockAuthService::userId(std::string(demoOwnerEmail)); }

TeamMember MockTeamService::demoOwner() {
    // The demo sign-in account's own id, so that in a demonstration the signed-in user owns
    // the organisation and reaches every team screen.
    const std::string id = demoOwnerId();
    return {id, id, std::string(demoOwnerEmail), std::string(MockAuthService::demoFullName), OrgRole::owner,
            std::nullopt};
}

TeamMember MockTeamService::creatorRow() const {
    // Calling an empty `std::function` throws, hence the test first. `creator_` is set in the
    // constructor and not changed afterwards, so it is read without the lock.
    const auto person = creator_ ? creator_() : std::nullopt;
    if (!person) return demoOwner();
    return {person->userId, person->userId, person->email, person->fullName, OrgRole::owner, std::nullopt};
}

std::string MockTeamService::slug(std::string_view name) {
    std::string out;
    bool pendingDash = false;
    for (const char c : UnicodeText::lowercased(name)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            // The dash is only noted here and written before the next kept character, which merges
            // runs and leaves none at either end. Bytes outside ASCII count as separators too:
            // "Café Noord" gives "caf-noord", and " B.V." gives "b-v".
            pendingDash = !out.empty();
            continue;
        }
        if (pendingDash) out.push_back('-');
        pendingDash = false;
        out.push_back(c);
    }
    return out;
}

std::optional<Workspace> MockTeamService::workspace() const {
    std::lock_guard guard(lock_);
    return workspace_;
}

void MockTeamService::setWorkspace(std::optional<Workspace> workspace) {
    std::lock_guard guard(lock_);
    // Replaces the organisation alone; members, invites and branding stay as they were. Setting
    // none lets `createTeamOrganization` succeed again.
    workspace_ = std::move(workspace);
}

void MockTeamService::setOnTeamCreated(TeamCreated callback) {
    std::lock_guard guard(lock_);
    onTeamCreated_ = std::move(callback);
}

// Having no organisation is a successful, empty answer and not a failure.
std::expected<std::optional<Workspace>, TeamFailure> MockTeamService::currentWorkspace() { return workspace(); }

std::expected<std::vector<TeamMember>, TeamFailure> MockTeamService::listMembers() {
    std::lock_guard guard(lock_);
    return members_;
}

std::expected<std::vector<TeamInvite>, TeamFailure> MockTeamService::listPendingInvites() {
    std::lock_guard guard(lock_);
    return invites_;
}

std::expected<TeamInvite, TeamFailure> MockTeamService::invite(std::string_view email, OrgRole role) {
    // The normalised address is used for both comparisons and is also what gets stored, so the
    // spelling typed in is not kept.
    const auto key = EmailValidator::normalized(email);
    std::lock_guard guard(lock_);
    // Members are tested before invites, so an address found in both lists is reported as
    // `alreadyMember`. The lock spans both tests and the append, which stops two simultaneous
    // calls from inviting the same address.
    if (std::any_of(members_.begin(), members_.end(),
                    [&](const TeamMember& member) { return EmailValidator::normalized(member.email) == key; })) {
        return fail(TeamError::alreadyMember(key));
    }
    if (std::any_of(invites_.begin(), invites_.end(),
                    [&](const TeamInvite& invite) { return EmailValidator::normalized(invite.email) == key; })) {
        return fail(TeamError::alreadyInvited(key));
    }
    invites_.push_back({randomUUID(), key, clock_->now(), role});
    return invites_.back();
}

std::expected<void, TeamFailure> MockTeamService::revokeInvite(std::string_view id) {
    std::lock_guard guard(lock_);
    // Once its invite is gone, an address can be invited again.
    std::erase_if(invites_, [&](const TeamInvite& invite) { return invite.id == id; });
    return {};
}

std::expected<void, TeamFailure> MockTeamService::removeMember(std::string_view userId) {
    std::lock_guard guard(lock_);
    std::erase_if(members_, [&](const TeamMember& member) { return member.userId == userId; });
    return {};
}

std::expected<void, TeamFailure> MockTeamService::changeRole(std::string_view userId, OrgRole role) {
    std::lock_guard guard(lock_);
    const auto member = std::find_if(members_.begin(), members_.end(), [&](const TeamMember& m) { return m.userId == userId; });
    // The role is set without looking at the current one; the owner's row is treated like the
    // others.
    if (member != members_.end()) member->role = role;
    return {};
}

std::expected<std::string, TeamFailure> MockTeamService::inviteLink() {
    std::lock_guard guard(lock_);
    // One error stands for two cases: no organisation, or one without a link, as
    // `createTeamOrganization` makes when the name yields an empty slug.
    if (!workspace_ || !workspace_->inviteLink) return fail(TeamError::notAuthorized());
    return *workspace_->inviteLink;
}

std::expected<void, TeamFailure> MockTeamService::updateWorkspaceName(std::string_view name) {
    std::lock_guard guard(lock_);
    // Touches the workspace's name only; the name in `branding_` is a separate value that
    // `updateOrgBranding` changes.
    if (workspace_) workspace_->name = std::string(name);
    return {};
}

std::expected<SubTeam, TeamFailure> MockTeamService::createSubTeam(std::string_view name, std::string_view) {
    // `lock_` is not needed here: `groups_` keeps pointing at the store chosen in the constructor,
    // and that store locks itself.
    auto group = groups_->create(name);
    if (!group) return fail(group.error());
    return *group;
}

std::expected<void, TeamFailure> MockTeamService::updateSubTeam(std::string_view id, std::string_view name,
                                                                const OptionalChange& brandColor,
                                                                const OptionalChange& brandLogoUrl) {
    // The store's `update` returns nothing, so an unknown id ends in success here as well.
    groups_->update(id, name, brandColor, brandLogoUrl);
    return {};
}

std::expected<void, TeamFailure> MockTeamService::deleteSubTeam(std::string_view id) {
    groups_->remove(id);
    return {};
}

std::expected<OrgBranding, TeamFailure> MockTeamService::organizationBranding(std::string_view) {
    std::lock_guard guard(lock_);
    return branding_;
}

std::expected<void, TeamFailure> MockTeamService::updateOrgBranding(std::string_view,
                                                                    const std::optional<std::string>& name,
                                                                    const std::optional<std::string>& brandName,
                                                                    const std::optional<std::string>& brandColor,
                                                                    const std::optional<std::string>& brandFont,
                                                                    const std::optional<std::string>& brandLogoUrl) {
    // As the backend does: a given text replaces the value, an empty text clears it.
    const auto apply = [](std::optional<std::string>& field, const std::optional<std::string>& value) {
        if (!value) return;
        if (value->empty()) {
            field.reset();
        } else {
            field = *value;
        }
    };
    // One lock over all five fields, so `organizationBranding` cannot return a half-applied
    // change.
    std::lock_guard guard(lock_);
    // The name does not go through `apply`: an empty text is stored as it is and does not clear
    // the value.
    if (name) branding_.name = *name;
    apply(branding_.brandName, brandName);
    apply(branding_.brandColor, brandColor);
    apply(branding_.brandFont, brandFont);
    apply(branding_.brandLogoUrl, brandLogoUrl);
    return {};
}

std::expected<std::string, TeamFailure> MockTeamService::uploadLogo(std::string_view organizationId,
                                                                    std::string_view subPath,
                                                                    const std::vector<std::uint8_t>& data,
                                                                    std::string_view) {
    // Checked as the live upload checks it, so a refused logo can be rehearsed.
    const auto upload = LogoUpload::prepare(organizationId, subPath, data);
    // The caller's content type is ignored; the one written into the address comes from `prepare`.
    if (!upload) return fail(TeamError::backend("Logo uploaden is niet gelukt."));
    // The address carries the image itself: showing it takes no request to any host.
    return "data:" + upload->contentType + ";base64," + Base64::encode(data);
}

std::expected<void, TeamFailure> MockTeamService::removeLogo(std::string_view organizationId, std::string_view subPath) {
    // Mock logos live in their addresses; only the check remains.
    if (!LogoUpload::isPlainId(organizationId) || !LogoUpload::isLogoPath(subPath))
        return fail(TeamError::backend("Logo verwijderen is niet gelukt."));
    // Nothing stored changes here: a logo address in `branding_` stays until `updateOrgBranding`
    // or `createTeamOrganization` replaces it.
    return {};
}

std::expected<void, TeamFailure> MockTeamService::updateMember(std::string_view userId, const OptionalChange& subTeamId) {
    std::lock_guard guard(lock_);
    const auto member = std::find_if(members_.begin(), members_.end(), [&](const TeamMember& m) { return m.userId == userId; });
    // An absent outer value leaves the member's group alone, while a present but empty inner one
    // takes the member out of it.
    if (member != members_.end() && subTeamId) member->teamId = *subTeamId;
    return {};
}

std::expected<TeamCreationResult, TeamFailure> MockTeamService::createTeamOrganization(
    std::string_view orgName, const std::vector<std::string>& invites) {
    // These three outlive the locked block because the callback needs them after it.
    Workspace created;
    TeamCreationResult result;
    TeamCreated callback;
    // Asked before the lock: the answer comes from the session, outside this service.
    const TeamMember owner = creatorRow();
    {
        std::lock_guard guard(lock_);
        // Both refusals come before the first assignment, so a failed call leaves the state
        // untouched.
        if (workspace_) return fail(TeamError::alreadyInOrganization());
        const auto name = UnicodeText::trimmed(orgName, UnicodeText::TrimSet::whitespaceAndNewlines);
        // Counts characters and not bytes: "é" takes two bytes in UTF-8 but is one character, and
        // is refused.
        if (UnicodeText::characterCount(name) < 2) return fail(TeamError::backend("Vul de naam van je organisatie in."));
        // A name without ASCII letters or digits gives an empty slug, and the organisation then
        // has no join link.
        const auto joinSlug = slug(name);
        created = Workspace{"org-" + randomUUID().substr(0, 6), name,
                            joinSlug.empty() ? std::nullopt : std::optional(joinAddress(webSiteURL_, joinSlug)), false,
                            std::nullopt};
        workspace_ = created;
        // The member list is replaced and not extended, so the owner is the only member at first.
        members_ = {owner};
        // The new organisation's own branding: its name, nothing of the demo company's.
        branding_ = OrgBranding{name, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        for (const auto& text : invites) {
            const auto address = EmailValidator::normalized(text);
            // Invalid addresses are skipped silently and not counted: three texts with one invalid
            // give `invitesSent` 2.
            if (!EmailValidator::isValid(address)) continue;
            invites_.push_back({randomUUID(), address, clock_->now(), OrgRole::member});
            result.invitesSent += 1;
        }
        // Copied under the lock, since `setOnTeamCreated` may replace the callback from another
        // thread.
        callback = onTeamCreated_;
    }
    // The mutex is not recursive, so a callback that asks this service for anything behind it
    // would deadlock if it ran inside the block above.
    if (callback) callback(created, result);
    return result;
}

}  // namespace kavrel
