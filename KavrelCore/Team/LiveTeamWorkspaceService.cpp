/*
 * Turns team operations into requests to the backend's tables, storage and functions, and the
 * answers into values or a TeamFailure. Member operations first find the user's organisation
 * through currentWorkspace, so one call can mean several requests in a row. Reads tolerate
 * incomplete answers and fill gaps with defaults, while table updates and deletions get their
 * changed rows back and go through judgeChangedRows, which takes an empty answer as missing
 * rights. The helpers in the unnamed namespace keep the choice between a refusal, a backend text
 * and a passed-on client error the same for these writes.
 */
#include "KavrelCore/Team/LiveTeamWorkspaceService.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"
#include "KavrelCore/Team/BackendRows.hpp"
#include "KavrelCore/Team/LogoUpload.hpp"
#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <map>

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

using nlohmann::json;
using Filters = SupabaseRestClient::Filters;

constexpr double inviteTimeout = 20;
constexpr double createTeamTimeout = 30;

std::unexpected<TeamFailure> fail(TeamError error) { return std::unexpected(TeamFailure(std::move(error))); }
std::unexpected<TeamFailure> fail(APIError error) { return std::unexpected(TeamFailure(std::move(error))); }

// Counts 401 and 403 alike, so the resulting failure does not tell a rejected sign-in from a
// missing right. An error without an HTTP status is not a refusal.
bool isRefusal(const APIError& error) {
    const auto status = error.httpStatus();
    return status && (*status == 401 || *status == 403);
}

std::string lowercased(std::string_view text) { return UnicodeText::lowercased(text); }

// Takes line breaks off the ends as well as blanks, so a pasted name "Sales\n" becomes "Sales".
// The narrower TrimSet::whitespace is used where line breaks are dealt with separately.
std::string trimmedAll(std::string_view text) {
    return UnicodeText::trimmed(text, UnicodeText::TrimSet::whitespaceAndNewlines);
}

// A failed table, procedure or storage call of a write: no rights, the operation's own text
// (or the backend's message when `useMessage`), or the client's error unchanged.
TeamFailure writeFailure(const APIError& error, std::string_view ownText, bool useMessage = false) {
    // The order of these checks decides the result. Without a status there is nothing to
    // interpret, so the error passes through; a refusal wins over any message; the message counts
    // only when the caller asked for it. A 403 with a message gives notAuthorized, while a 500
    // with the message "x" gives "x" with useMessage and ownText without it.
    if (!error.httpStatus()) return error;
    if (isRefusal(error)) return TeamError::notAuthorized();
    if (useMessage && error.message()) return TeamError::backend(*error.message());
    return TeamError::backend(std::string(ownText));
}

// A write that asked for its rows back and got none matched nothing the user may change.
std::expected<void, TeamFailure> judgeChangedRows(const Bytes& answer) {
    // Only an exact [] counts as no match. A body that holds rows, or one that is not JSON, passes
    // as success, because isEmptyArray is false for both.
    if (BackendRows::isEmptyArray(answer)) return fail(TeamError::notAuthorized());
    return {};
}

// False for an error without a status, since an empty optional does not compare equal to a number.
bool isHTTPStatus(const APIError& error, int status) { return error.httpStatus() == status; }

// Folds a missing message into "", so that callers can search the text or test it for empty
// without looking at the optional first.
std::string nonEmptyMessage(const APIError& error) { return error.message().value_or(""); }

// Reads rows leniently: a body that is not a list of objects gives no members, and a row without a
// text "user_id" is left out while the others stay. The user id doubles as the member's own id.
std::vector<TeamMember> membersFrom(const Bytes& body) {
    std::vector<TeamMember> members;
    const auto rows = BackendRows::objects(body);
    if (!rows) return members;
    for (const auto& row : *rows) {
        const auto userId = BackendRows::text(row, "user_id");
        if (!userId) continue;
        TeamMember member;
        member.id = *userId;
        member.userId = *userId;
        // The "profiles" object is not there after the shorter query in listMembers. An address
        // that is missing inside it becomes empty text, which listMembers takes as the sign to
        // look it up separately.
        if (const auto profile = row.find("profiles"); profile != row.end() && profile->is_object()) {
            member.email = BackendRows::text(*profile, "email").value_or("");
            member.fullName = BackendRows::text(*profile, "full_name");
        }
        // A role that is missing or not recognised becomes member, so an unfamiliar value does not
        // cost the row.
        member.role = orgRoleFromRaw(BackendRows::text(row, "role").value_or("")).value_or(OrgRole::member);
        member.teamId = BackendRows::text(row, "team_id");
        members.push_back(std::move(member));
    }
    return members;
}

}  // namespace

LiveTeamWorkspaceService::LiveTeamWorkspaceService(std::shared_ptr<SupabaseRestClient> rest,
                                                   CurrentUserId currentUserId,
                                                   std::shared_ptr<SupabaseFunctionClient> functions,
                                                   std::shared_ptr<Clock> clock, std::string webSiteURL)
    : rest_(std::move(rest)),
      currentUserId_(std::move(currentUserId)),
      functions_(std::move(functions)),
      clock_(std::move(clock)),
      webSiteURL_(std::move(webSiteURL)) {}

// Reads.

std::expected<std::optional<Workspace>, TeamFailure> LiveTeamWorkspaceService::currentWorkspace() {
    // There are two levels of result here. A failure means that nobody is signed in or the
    // membership request failed; success holding none means that no usable organisation was in the
    // answer. Callers have to test the expected first and the optional inside it second.
    const auto userId = currentUserId_();
    if (!userId) return fail(APIError::unauthenticated());
    // At most one membership is asked for, so the operations built on this method work with a
    // single organisation per user.
    const auto membership = rest_->select("organization_members", "organization_id,organizations(id,name)",
                                          {{"user_id", "eq." + *userId}}, 1);
    if (!membership) return fail(membership.error());
    const auto rows = BackendRows::objects(*membership);
    if (!rows || rows->empty()) return std::optional<Workspace>{};
    const auto organization = rows->front().find("organizations");
    if (organization == rows->front().end() || !organization->is_object() || organization->empty()) {
        return std::optional<Workspace>{};
    }
    const auto id = BackendRows::text(*organization, "id");
    if (!id) return std::optional<Workspace>{};

    Workspace workspace;
    workspace.id = *id;
    workspace.name = BackendRows::text(*organization, "name").value_or("Workspace");
    // Single sign-on is side information: when it cannot be read the organisation has none.
    const auto sso = rest_->select("organization_sso_domains", "id,domain",
                                   {{"organization_id", "eq." + *id}, {"verified", "eq.true"}}, 1);
    if (sso) {
        if (const auto domains = BackendRows::objects(*sso); domains && !domains->empty()) {
            // The presence of a verified row is enough to set this. A row whose "domain" is not
            // text still counts as configured, with no domain to join by.
            workspace.ssoConfigured = true;
            workspace.autoJoinDomain = BackendRows::text(domains->front(), "domain");
        }
    }
    return std::optional<Workspace>(std::move(workspace));
}

std::expected<std::vector<TeamMember>, TeamFailure> LiveTeamWorkspaceService::listMembers() {
    if (!currentUserId_()) return fail(APIError::unauthenticated());
    const auto workspace = currentWorkspace();
    if (!workspace) return std::unexpected(workspace.error());
    // A signed-in user without an organisation has an empty member list, not a failure;
    // currentOrganizationId treats the same case as notAuthorized.
    if (!*workspace) return std::vector<TeamMember>{};
    const Filters byOrganization{{"organization_id", "eq." + (*workspace)->id}};

    auto answer = rest_->select("organization_members", "user_id,role,team_id,profiles(email,full_name)",
                                byOrganization, std::nullopt);
    // Only a 400 leads to the second query, as it says the request itself was not accepted. A
    // refusal or a network failure would not change with fewer columns and goes to the caller.
    if (!answer && isHTTPStatus(answer.error(), 400)) {
        // The embedded profiles cannot be read here: take the members alone.
        answer = rest_->select("organization_members", "user_id,role,team_id", byOrganization, std::nullopt);
    }
    if (!answer) return fail(answer.error());
    auto members = membersFrom(*answer);

    const bool addressMissing =
        std::any_of(members.begin(), members.end(), [](const TeamMember& member) { return member.email.empty(); });
    // The profile lookup costs another request, so it is made only when at least one address is
    // empty. That is also the case for all members after the query without profiles.
    if (!addressMissing) return members;
    std::vector<std::string> ids;
    // The ids of all members go into the filter, including those who already have an address; the
    // loop at the end passes over these.
    for (const auto& member : members) ids.push_back(member.userId);
    const auto profiles = rest_->select("profiles", "user_id,email,full_name",
                                        {{"user_id", BackendRows::inList(ids)}}, std::nullopt);
    // From here on there is a usable list, so a failed or unreadable profile lookup returns the
    // members with their gaps instead of a failure.
    if (!profiles) return members;
    const auto rows = BackendRows::objects(*profiles);
    if (!rows) return members;
    // The map holds pointers into the vector inside rows, so that vector must stay alive and
    // unchanged while the map is in use. When a user id occurs twice, try_emplace keeps the first
    // profile.
    std::map<std::string, const json*, std::less<>> byUser;
    for (const auto& row : *rows) {
        if (const auto userId = BackendRows::text(row, "user_id")) byUser.try_emplace(*userId, &row);
    }
    for (auto& member : members) {
        if (!member.email.empty()) continue;
        const auto found = byUser.find(member.userId);
        if (found == byUser.end()) continue;
        // Both fields are taken from the found profile, so its full name, or none, replaces the
        // one membersFrom may have set.
        member.email = BackendRows::text(*found->second, "email").value_or("");
        member.fullName = BackendRows::text(*found->second, "full_name");
    }
    return members;
}

std::expected<std::vector<TeamInvite>, TeamFailure> LiveTeamWorkspaceService::listPendingInvites() {
    const auto workspace = currentWorkspace();
    if (!workspace) return std::unexpected(workspace.error());
    if (!*workspace) return std::vector<TeamInvite>{};
    const std::string byOrganization = "eq." + (*workspace)->id;

    // Older backends lack "status" or "created_at": step down the column list on 400 only.
    const std::vector<std::pair<const char*, Filters>> queries{
        {"id,email,created_at,status", {{"organization_id", byOrganization}, {"status", "eq.pending"}}},
        {"id,email,created_at", {{"organization_id", byOrganization}}},
        {"id,email", {{"organization_id", byOrganization}}},
    };
    std::optional<Bytes> body;
    // Goes on to the next column list after a 400 and stops at the first answer or at any other
    // error. The later queries drop the status filter together with the column, because filtering
    // on a column the backend lacks would be turned down again. If no query succeeds, body stays
    // empty and the result is an empty list, not a failure.
    for (const auto& [columns, filters] : queries) {
        auto answer = rest_->select("organization_invites", columns, filters, std::nullopt);
        if (answer) {
            body = std::move(*answer);
            break;
        }
        if (!isHTTPStatus(answer.error(), 400)) break;
    }
    std::vector<TeamInvite> invites;
    if (!body) return invites;
    const auto rows = BackendRows::objects(*body);
    if (!rows) return invites;
    for (const auto& row : *rows) {
        auto id = BackendRows::text(row, "id");
        auto email = BackendRows::text(row, "email");
        // Both values are required, as an invitation cannot be shown or addressed without them; a
        // row lacking either is passed over and the rest are kept.
        if (!id || !email) continue;
        TeamInvite invite;
        invite.id = std::move(*id);
        invite.email = std::move(*email);
        const auto createdAt = BackendRows::text(row, "created_at");
        const auto date = createdAt ? CoreJSON::parseDate(*createdAt) : std::nullopt;
        // A missing or unreadable date becomes the time of this read. With the third query, which
        // does not ask for "created_at", that holds for the whole list, so the dates move on with
        // each call.
        invite.invitedAt = date ? *date : clock_->now();
        // None of the column lists above asks for "role", so member is the expected outcome here.
        invite.role = orgRoleFromRaw(BackendRows::text(row, "role").value_or("")).value_or(OrgRole::member);
        invites.push_back(std::move(invite));
    }
    return invites;
}

// Members, invitations and the organisation.

std::expected<std::string, TeamFailure> LiveTeamWorkspaceService::currentOrganizationId() {
    // Asks the backend anew through currentWorkspace, including its single sign-on query, so an
    // operation that starts here makes two requests before its own.
    const auto workspace = currentWorkspace();
    if (!workspace) return std::unexpected(workspace.error());
    if (!*workspace) return fail(TeamError::notAuthorized());
    return (*workspace)->id;
}

Filters LiveTeamWorkspaceService::memberFilters(const std::string& organizationId, std::string_view userId) const {
    // Both conditions must hold for a row. A user id from another organisation therefore matches
    // nothing, and judgeChangedRows then reports notAuthorized.
    return {{"organization_id", "eq." + organizationId}, {"user_id", "eq." + std::string(userId)}};
}

std::expected<TeamInvite, TeamFailure> LiveTeamWorkspaceService::invite(std::string_view email, OrgRole role) {
    const auto organizationId = currentOrganizationId();
    if (!organizationId) return std::unexpected(organizationId.error());
    // The normalised form is used from here on, in the check, the request, the alreadyInvited
    // failure and the returned invitation, so they all show the same address.
    const auto address = EmailValidator::normalized(email);
    // Asks for both signs, in any place: "a@b" has no dot and is turned down before the function
    // is called.
    if (address.find('@') == std::string::npos || address.find('.') == std::string::npos) {
        return fail(TeamError::backend("Vul een geldig e-mailadres in."));
    }
    // The invitation function makes every invitation a member invitation: another role would
    // silently become "member", so it is refused rather than reported as sent.
    if (role != OrgRole::member) {
        return fail(TeamError::backend(
            "Uitnodigen kan alleen met de rol lid. Wijzig de rol nadat de uitnodiging is geaccepteerd."));
    }
    const json body{{"organization_id", *organizationId}, {"name", ""}, {"email", address}, {"can_record", true}};
    const auto answer = functions_->postRaw("send-team-invite", body, true, std::nullopt, {}, inviteTimeout);
    if (!answer) {
        const auto& error = answer.error();
        const auto status = error.httpStatus();
        if (!status) return fail(TeamError::network());
        // This test has to come before the refusal test: a 403 whose message says "Already
        // invited" must end as alreadyInvited, not as notAuthorized. The message is lower-cased
        // first so that its capitals do not matter. After that follow the refusal, the backend's
        // own message, and last a text with the status number.
        if (lowercased(nonEmptyMessage(error)).find("already") != std::string::npos) {
            return fail(TeamError::alreadyInvited(address));
        }
        if (isRefusal(error)) return fail(TeamError::notAuthorized());
        if (!nonEmptyMessage(error).empty()) return fail(TeamError::backend(*error.message()));
        return fail(TeamError::backend("Uitnodigen is niet gelukt (HTTP " + std::to_string(*status) + ")."));
    }
    // The function's answer is not read. Id and time are made up here, so this id is not the one
    // listPendingInvites later reads from the backend, and it cannot be used to find the stored
    // row.
    return TeamInvite{randomUUID(), address, clock_->now(), OrgRole::member};
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::revokeInvite(std::string_view) {
    return fail(TeamError::backend("Invite intrekken is nog niet gekoppeld voor Linux."));
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::updateWorkspaceName(std::string_view) {
    return fail(TeamError::backend("Workspacenaam wijzigen is nog niet gekoppeld voor Linux."));
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::removeMember(std::string_view userId) {
    const auto organizationId = currentOrganizationId();
    if (!organizationId) return std::unexpected(organizationId.error());
    // The deletion asks for the deleted rows, because otherwise a filter that matched nothing
    // would look the same as a member who was removed.
    const auto answer = rest_->deleteReturningRows("organization_members", memberFilters(*organizationId, userId));
    if (!answer) return std::unexpected(writeFailure(answer.error(), "Lid verwijderen is niet gelukt."));
    return judgeChangedRows(*answer);
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::changeRole(std::string_view userId, OrgRole role) {
    const auto organizationId = currentOrganizationId();
    if (!organizationId) return std::unexpected(organizationId.error());
    // The last argument of writeFailure is true below, so a message from the backend that explains
    // the failure reaches the user; removeMember keeps to its own fixed text.
    const auto answer = rest_->patch("organization_members", memberFilters(*organizationId, userId),
                                     json{{"role", std::string(toString(role))}});
    if (!answer) return std::unexpected(writeFailure(answer.error(), "Rol wijzigen is niet gelukt.", true));
    return judgeChangedRows(*answer);
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::updateMember(std::string_view userId,
                                                                        const OptionalChange& subTeamId) {
    const auto organizationId = currentOrganizationId();
    if (!organizationId) return std::unexpected(organizationId.error());
    // The change has two levels: an outer none leaves the group as it is, an inner none takes the
    // member out of it by sending null, and a text sets it. With nothing to change this succeeds
    // without a write, but only after the organisation was found, so a signed-out user still gets
    // a failure.
    if (!subTeamId) return {};
    const json values{{"team_id", *subTeamId ? json(**subTeamId) : json(nullptr)}};
    const auto answer = rest_->patch("organization_members", memberFilters(*organizationId, userId), values);
    if (!answer) return std::unexpected(writeFailure(answer.error(), "Lid bijwerken is niet gelukt.", true));
    return judgeChangedRows(*answer);
}

std::expected<std::string, TeamFailure> LiveTeamWorkspaceService::inviteLink() {
    const auto organizationId = currentOrganizationId();
    if (!organizationId) return std::unexpected(organizationId.error());
    const auto joinPage = WebURL::appendingPath(webSiteURL_, "join");
    if (!joinPage) return fail(APIError::network("The join page address is not usable."));
    // The link is put together from the site address and the organisation id and is not stored
    // anywhere, so it stays the same from call to call. The id is encoded because it becomes a
    // path segment.
    return *joinPage + "/" + WebURL::percentEncoded(*organizationId);
}

// Groups and branding.

std::expected<SubTeam, TeamFailure> LiveTeamWorkspaceService::createSubTeam(std::string_view name,
                                                                            std::string_view organizationId) {
    const auto trimmed = trimmedAll(name);
    if (trimmed.empty()) return fail(TeamError::backend("Vul een groepsnaam in."));
    const auto answer = rest_->insert("teams", json{{"organization_id", std::string(organizationId)}, {"name", trimmed}});
    if (!answer) {
        const auto& error = answer.error();
        // A name clash is recognised by words in the error text, since the status alone does not
        // tell it from other failures. Without a status the text is not searched, and writeFailure
        // hands the error on unchanged.
        if (error.httpStatus()) {
            const auto message = lowercased(nonEmptyMessage(error));
            if (message.find("duplicate") != std::string::npos || message.find("unique") != std::string::npos) {
                return fail(TeamError::backend("Een groep met deze naam bestaat al."));
            }
        }
        return std::unexpected(writeFailure(error, "Groep aanmaken is niet gelukt."));
    }
    const auto rows = BackendRows::objects(*answer);
    // Success needs a returned row with a text id, because later updates and deletions of the
    // group address it by that id.
    const auto id = rows && !rows->empty() ? BackendRows::text(rows->front(), "id") : std::nullopt;
    if (!id) return fail(TeamError::backend("Groep aanmaken gaf geen resultaat terug."));
    // Reading the first row is valid here, as id can only be set when rows holds one. If the row
    // has no name, the trimmed input stands in for it.
    return SubTeam{*id, BackendRows::text(rows->front(), "name").value_or(trimmed), std::nullopt, std::nullopt};
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::updateSubTeam(std::string_view id, std::string_view name,
                                                                         const OptionalChange& brandColor,
                                                                         const OptionalChange& brandLogoUrl) {
    const auto trimmed = trimmedAll(name);
    if (trimmed.empty()) return fail(TeamError::backend("Vul een groepsnaam in."));
    // The name goes along with each update, so a caller that only changes the colour must still
    // pass the current name. Colour and logo are added only when changed: an absent key leaves the
    // column alone, a null clears it.
    json values{{"name", trimmed}};
    if (brandColor) values["brand_color"] = *brandColor ? json(**brandColor) : json(nullptr);
    if (brandLogoUrl) values["brand_logo_url"] = *brandLogoUrl ? json(**brandLogoUrl) : json(nullptr);
    const auto answer = rest_->patch("teams", {{"id", "eq." + std::string(id)}}, values);
    if (!answer) return std::unexpected(writeFailure(answer.error(), "Groep bijwerken is niet gelukt."));
    return judgeChangedRows(*answer);
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::deleteSubTeam(std::string_view id) {
    // The id is the sole filter, so a group that is already gone and one the user may not delete
    // look alike: both answer with [] and end as notAuthorized.
    const auto answer = rest_->deleteReturningRows("teams", {{"id", "eq." + std::string(id)}});
    if (!answer) return std::unexpected(writeFailure(answer.error(), "Groep verwijderen is niet gelukt."));
    return judgeChangedRows(*answer);
}

std::expected<OrgBranding, TeamFailure> LiveTeamWorkspaceService::organizationBranding(
    std::string_view organizationId) {
    const auto answer = rest_->select("organizations", "name,brand_name,brand_color,brand_font,brand_logo_url",
                                      {{"id", "eq." + std::string(organizationId)}}, 1);
    if (!answer) return fail(answer.error());
    const auto rows = BackendRows::objects(*answer);
    // An id that matches no readable row is a failure here, so that the caller cannot mistake it
    // for an organisation without branding. An unreadable body ends the same way.
    if (!rows || rows->empty()) return fail(TeamError::backend("Organisatiegegevens konden niet worden geladen."));
    const auto& row = rows->front();
    // Only the name falls back to empty text; the branding fields stay none when missing, which
    // keeps "not set" apart from a value.
    return OrgBranding{BackendRows::text(row, "name").value_or(""), BackendRows::text(row, "brand_name"),
                       BackendRows::text(row, "brand_color"), BackendRows::text(row, "brand_font"),
                       BackendRows::text(row, "brand_logo_url")};
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::updateOrgBranding(
    std::string_view organizationId, const std::optional<std::string>& name,
    const std::optional<std::string>& brandName, const std::optional<std::string>& brandColor,
    const std::optional<std::string>& brandFont, const std::optional<std::string>& brandLogoUrl) {
    json parameters{{"p_org_id", std::string(organizationId)}};
    CoreJSON::putOptional(parameters, "p_name", name);
    CoreJSON::putOptional(parameters, "p_brand_name", brandName);
    CoreJSON::putOptional(parameters, "p_brand_color", brandColor);
    CoreJSON::putOptional(parameters, "p_brand_font", brandFont);
    CoreJSON::putOptional(parameters, "p_brand_logo_url", brandLogoUrl);
    const auto body = CoreJSON::encode(parameters);
    // The procedure call takes bytes, so encoding happens here, and its failure is reported before
    // any request is made.
    if (!body) return fail(APIError::encoding(body.error()));
    // The content of a successful answer is not looked at. Unlike the table updates, this call
    // does not go through judgeChangedRows, so the procedure has to signal a refusal with an error
    // status.
    const auto answer = rest_->rpc("update_org_branding", toBytes(*body));
    if (!answer) {
        return std::unexpected(writeFailure(answer.error(), "Opslaan van de organisatie-instellingen is niet gelukt."));
    }
    return {};
}

std::expected<std::string, TeamFailure> LiveTeamWorkspaceService::uploadLogo(std::string_view organizationId,
                                                                             std::string_view subPath,
                                                                             const std::vector<std::uint8_t>& data,
                                                                             std::string_view) {
    // What is stored, under which name and type, follows from the file's content, never from
    // the caller's word for it; ids must stay inside their own folder.
    const auto upload = LogoUpload::prepare(organizationId, subPath, data);
    if (!upload) return fail(TeamError::backend("Logo uploaden is niet gelukt."));
    // The path and type come from the prepared upload, while the bytes are sent as they were
    // given.
    const auto stored = rest_->uploadStorageObject("logos", upload->objectPath, data, upload->contentType);
    if (!stored) return std::unexpected(writeFailure(stored.error(), "Logo uploaden is niet gelukt."));
    // The time goes into the address as "t", so a new logo under the same path gets a different
    // address and a cached copy of the old one is not shown. Parts of a second are cut off: 1000.9
    // seconds give t=1000, and two uploads within one second share the value.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count();
    const auto address = WebURL::withQuery(*stored, {{"t", std::to_string(seconds)}});
    if (!address) return fail(TeamError::backend("Logo uploaden is niet gelukt."));
    return *address;
}

std::expected<void, TeamFailure> LiveTeamWorkspaceService::removeLogo(std::string_view organizationId,
                                                                     std::string_view subPath) {
    // Only a logo of this organisation, never another object of the bucket.
    if (!LogoUpload::isPlainId(organizationId) || !LogoUpload::isLogoPath(subPath))
        return fail(TeamError::backend("Logo verwijderen is niet gelukt."));
    // The parts are checked before they are joined, since the joined path no longer shows where
    // the organisation id ends and the logo path begins.
    const auto removed = rest_->deleteStorageObject("logos", std::string(organizationId) + "/" + std::string(subPath));
    if (!removed) return std::unexpected(writeFailure(removed.error(), "Logo verwijderen is niet gelukt."));
    return {};
}

// Team creation.

std::expected<TeamCreationResult, TeamFailure> LiveTeamWorkspaceService::createTeamOrganization(
    std::string_view orgName, const std::vector<std::string>& invites) {
    const auto name = trimmedAll(orgName);
    // Counts characters and not bytes: a single "é" takes two bytes in UTF-8 but is one character,
    // so it is turned down.
    if (UnicodeText::characterCount(name) < 2) return fail(TeamError::backend("Vul de naam van je organisatie in."));
    json entries = json::array();
    for (const auto& entry : invites) {
        const auto normalised = UnicodeText::lowercased(UnicodeText::trimmed(entry, UnicodeText::TrimSet::whitespace));
        // An address that does not pass is left out without a failure, so a typing error does not
        // stop the team from being created. Two usable addresses out of three give two entries,
        // and none gives an empty array.
        if (!EmailValidator::isValid(normalised)) continue;
        // The address that was checked is the address that is sent: no line break rides along.
        entries.push_back(json{{"email", trimmedAll(normalised)}, {"role", "member"}});
    }
    const json body{{"org_name", name}, {"invites", entries}};
    const auto answer = functions_->postRaw("create-team-organization", body, true, std::nullopt, {}, createTeamTimeout);
    if (!answer) {
        const auto& error = answer.error();
        const auto status = error.httpStatus();
        if (!status) return fail(TeamError::network());
        // The refusal and the 409 are settled by status before the message is looked at, the
        // reverse of invite, where the message can overrule a 403.
        if (isRefusal(error)) return fail(TeamError::notAuthorized());
        if (*status == 409) return fail(TeamError::alreadyInOrganization());
        if (!nonEmptyMessage(error).empty()) return fail(TeamError::backend(*error.message()));
        return fail(TeamError::backend("Team aanmaken is niet gelukt (HTTP " + std::to_string(*status) + ")."));
    }
    const auto reply = BackendRows::parse(*answer);
    // An answer that is not a JSON object is replaced by an empty one. The lookups below then find
    // nothing, and the team still counts as created.
    const json object = reply && reply->is_object() ? *reply : json::object();
    // A successful status can carry this outcome in its body, so it is checked before a result is
    // built. A missing "error" compares unequal and falls through.
    if (BackendRows::text(object, "error") == "already_in_org") return fail(TeamError::alreadyInOrganization());
    TeamCreationResult result;
    // Only a whole JSON number is taken over; "3" as text or 3.5 leaves invitesSent at its initial
    // value.
    if (const auto sent = object.find("invites_sent"); sent != object.end() && sent->is_number_integer()) {
        result.invitesSent = sent->get<int>();
    }
    return result;
}

}  // namespace kavrel
