/*
 * Drives invitations, member changes and the join link of the team service against a scripted
 * backend. Answers are scripted first by method and path, then the service is called, and the
 * recorded requests show which filters, headers and body went out. The service looks up the
 * organisation with a read of its own, so the writes are picked out by method and path. Failures
 * come back as one failure type that holds either a TeamError, for a refusal, or an APIError, for
 * a caller who is not signed in.
 */
#include "tests/KavrelCore/Team/LogoFixtures.hpp"
#include "tests/KavrelCore/Team/TeamServiceFixture.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

// Starts with the user inside org-1. Tests about a missing organisation or a missing sign-in undo
// that themselves, through withoutOrganisation() or signedInUser.reset().
class MemberWritesTest : public TeamServiceFixture {
protected:
    void SetUp() override { inOrganisation(); }
};

// The filters a write to one member must carry. Both are needed: with the user id alone, a write
// would also match rows that the same person has in other organisations.
const std::map<std::string, std::string> memberU2{{"organization_id", "eq.org-1"}, {"user_id", "eq.u2"}};

}  // namespace

TEST_F(MemberWritesTest, InviteSendsTheNormalisedAddressAndReportsAMemberInvitation) {
    backend.enqueue("POST", "/functions/v1/send-team-invite", CannedResponse::json(200, R"({"ok":true})"));
    const auto invite = service->invite("  Nieuw.Lid@Acme.NL \n", OrgRole::member);
    ASSERT_TRUE(invite) << failureText(invite);
    EXPECT_EQ(invite->email, "nieuw.lid@acme.nl");
    EXPECT_EQ(invite->role, OrgRole::member);
    EXPECT_EQ(invite->invitedAt, fixedNow());
    // The answer holds no id, so the service has to supply one: an upper-case version 4 UUID,
    // whose third block starts with 4 and whose fourth starts with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(invite->id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << invite->id;
    const auto sent = requests("POST", "/functions/v1/send-team-invite");
    ASSERT_EQ(sent.size(), 1u);
    // Compared as text, so the order of the keys counts as well as their values. A new field in
    // the request has to be added here at its alphabetical place.
    EXPECT_EQ(sent[0].body, R"({"can_record":true,"email":"nieuw.lid@acme.nl","name":"","organization_id":"org-1"})");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer user-token");
}

// The function call carries no role, so an invitation for another role could not be honoured. The
// service refuses it locally, and the empty request list at the end shows that nothing was sent.
TEST_F(MemberWritesTest, AnInvitationWithAnotherRoleIsRefusedBeforeSending) {
    for (const auto role : {OrgRole::admin, OrgRole::owner, OrgRole::reader}) {
        const auto invite = service->invite("nieuw@acme.nl", role);
        ASSERT_FALSE(invite);
        // The failure is a variant. get_if gives null when it holds something other than a
        // TeamError, and the assertion then stops the test before the pointer is used.
        const auto* error = std::get_if<TeamError>(&invite.error());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, TeamError::Code::backend);
        // Looks for a fragment, so the rest of the sentence may change without breaking the test.
        EXPECT_NE(error->text.find("rol lid"), std::string::npos) << error->text;
    }
    EXPECT_TRUE(requests("POST", "/functions/v1/send-team-invite").empty());
}

// The same malformed address is tried twice. Inside an organisation it gives the address message;
// without one it gives notAuthorized, which can only happen if the organisation is checked first.
TEST_F(MemberWritesTest, InviteChecksTheOrganisationBeforeTheAddress) {
    EXPECT_EQ(service->invite("iemand@acme", OrgRole::member).error(),
              teamFailure(TeamError::backend("Vul een geldig e-mailadres in.")));
    EXPECT_TRUE(requests("POST", "/functions/v1/send-team-invite").empty());
    withoutOrganisation();
    EXPECT_EQ(service->invite("iemand@acme", OrgRole::member).error(), teamFailure(TeamError::notAuthorized()));
}

// The text of the answer is judged before its status: a 403 saying "already a member" becomes
// alreadyInvited, while a 403 saying "forbidden" becomes notAuthorized. The word is matched
// without regard to case, and the text may stand under "error" or "message". With no text at all,
// the fallback message names the status.
TEST_F(MemberWritesTest, InviteFailuresMapMessageBeforeStatus) {
    struct Case {
        CannedResponse answer;
        TeamError expected;
    };
    const std::vector<Case> cases{
        {CannedResponse::json(409, R"({"error":"User is ALREADY invited"})"), TeamError::alreadyInvited("x@acme.nl")},
        {CannedResponse::json(403, R"({"message":"already a member"})"), TeamError::alreadyInvited("x@acme.nl")},
        {CannedResponse::json(403, R"({"error":"forbidden"})"), TeamError::notAuthorized()},
        {CannedResponse::json(401, "{}"), TeamError::notAuthorized()},
        {CannedResponse::json(422, R"({"message":"Ongeldig adres"})"), TeamError::backend("Ongeldig adres")},
        {CannedResponse::json(500, ""), TeamError::backend("Uitnodigen is niet gelukt (HTTP 500).")},
    };
    for (const auto& item : cases) {
        backend.enqueue("POST", "/functions/v1/send-team-invite", item.answer);
        EXPECT_EQ(service->invite(" X@acme.nl", OrgRole::member).error(), teamFailure(item.expected))
            << item.answer.status << " " << item.answer.body;
    }
}

TEST_F(MemberWritesTest, AnUnreachableFunctionIsANetworkFailure) {
    // Only the function client points at a port where normally nothing listens. The rest client is
    // still the fixture's, so the organisation lookup succeeds and the failure comes from the
    // function call itself.
    auto unreachable = std::make_shared<SupabaseFunctionClient>(BackendConfig{"http://127.0.0.1:1", "anon-key"}, http,
                                                                tokens, logger);
    LiveTeamWorkspaceService offline(rest, [] { return std::optional<std::string>("u1"); }, unreachable, clock,
                                     "https://kavrey.nl");
    EXPECT_EQ(offline.invite("x@acme.nl", OrgRole::member).error(), teamFailure(TeamError::network()));
    EXPECT_EQ(offline.createTeamOrganization("Acme", {}).error(), teamFailure(TeamError::network()));
}

// Both calls answer with a fixed message. The total request count is checked, so not even an
// organisation lookup may happen.
TEST_F(MemberWritesTest, RevokingAndRenamingAreNotConnected) {
    EXPECT_EQ(service->revokeInvite("i1").error(),
              teamFailure(TeamError::backend("Invite intrekken is nog niet gekoppeld voor Linux.")));
    EXPECT_EQ(service->updateWorkspaceName("Nieuw").error(),
              teamFailure(TeamError::backend("Workspacenaam wijzigen is nog niet gekoppeld voor Linux.")));
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(MemberWritesTest, RemovingAMemberAsksForTheRemovedRowBack) {
    backend.enqueue("DELETE", "/rest/v1/organization_members", rows(200, json::parse(R"([{"user_id":"u2"}])")));
    EXPECT_TRUE(service->removeMember("u2")) ;
    const auto sent = requests("DELETE", "/rest/v1/organization_members");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(filtersOf(sent[0]), memberU2);
    // Asks the backend to send back the rows it deleted. Without them, a delete that matched
    // nobody would look the same as one that worked.
    EXPECT_EQ(sent[0].header("Prefer"), "return=representation");

    // No row came back: the backend removed nobody, which is no success.
    backend.enqueue("DELETE", "/rest/v1/organization_members", rows(200, json::array()));
    EXPECT_EQ(service->removeMember("u2").error(), teamFailure(TeamError::notAuthorized()));
    backend.enqueue("DELETE", "/rest/v1/organization_members", CannedResponse::json(403, "{}"));
    EXPECT_EQ(service->removeMember("u2").error(), teamFailure(TeamError::notAuthorized()));
    backend.enqueue("DELETE", "/rest/v1/organization_members", CannedResponse::json(500, "db"));
    // The body "db" does not reach the caller; removal has a fixed text for this failure, unlike
    // changing a role, which passes the body on.
    EXPECT_EQ(service->removeMember("u2").error(), teamFailure(TeamError::backend("Lid verwijderen is niet gelukt.")));
}

TEST_F(MemberWritesTest, ChangingARoleJudgesTheRowsThatCameBack) {
    backend.enqueue("PATCH", "/rest/v1/organization_members", rows(200, json::parse(R"([{"user_id":"u2"}])")));
    EXPECT_TRUE(service->changeRole("u2", OrgRole::reader));
    const auto sent = requests("PATCH", "/rest/v1/organization_members").back();
    EXPECT_EQ(filtersOf(sent), memberU2);
    EXPECT_EQ(sent.body, R"({"role":"reader"})");
    EXPECT_EQ(sent.header("Prefer"), "return=representation");

    struct Case {
        CannedResponse answer;
        // Empty means that the change must succeed.
        std::optional<TeamError> expected;
    };
    // Of the answers with status 200, only an empty JSON array counts as a refusal. Text that is
    // no JSON, or an object instead of an array, gives no proof that nothing changed and is
    // accepted. For 409 and 500 the raw body becomes the message, even when it is empty.
    const std::vector<Case> cases{
        {rows(200, json::array()), TeamError::notAuthorized()},
        {CannedResponse::text(200, "geen json"), std::nullopt},
        {CannedResponse::json(200, "{}"), std::nullopt},
        {CannedResponse::json(401, "{}"), TeamError::notAuthorized()},
        {CannedResponse::json(409, "laatste eigenaar"), TeamError::backend("laatste eigenaar")},
        {CannedResponse::json(500, ""), TeamError::backend("")},
    };
    for (const auto& item : cases) {
        backend.enqueue("PATCH", "/rest/v1/organization_members", item.answer);
        const auto changed = service->changeRole("u2", OrgRole::admin);
        if (item.expected) {
            EXPECT_EQ(changed.error(), teamFailure(*item.expected)) << item.answer.body;
        } else {
            EXPECT_TRUE(changed) << item.answer.body;
        }
    }
}

// The group argument has three states: absent leaves the group alone, present but empty clears it,
// and a value sets it. The absent case sends no PATCH, though the organisation is still looked up.
TEST_F(MemberWritesTest, UpdatingAMembersGroup) {
    EXPECT_TRUE(service->updateMember("u2", std::nullopt));
    EXPECT_TRUE(requests("PATCH", "/rest/v1/organization_members").empty());
    EXPECT_EQ(requests("GET", "/rest/v1/organization_members").size(), 1u);  // the organisation was looked up

    // A standing handler rather than a queued answer, because two PATCH requests follow.
    backend.on("PATCH", "/rest/v1/organization_members",
               [](const RecordedRequest&) { return rows(200, json::parse(R"([{"user_id":"u2"}])")); });
    // The type must be written out: a bare std::nullopt would mean "no change", while this is a
    // change to no group and is sent as null.
    EXPECT_TRUE(service->updateMember("u2", std::optional<std::string>{}));
    EXPECT_TRUE(service->updateMember("u2", std::optional<std::string>{"g7"}));
    const auto sent = requests("PATCH", "/rest/v1/organization_members");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"team_id":null})");
    EXPECT_EQ(sent[1].body, R"({"team_id":"g7"})");
    EXPECT_EQ(filtersOf(sent[1]), memberU2);
}

// An empty result is a refusal here as well, and the text of a 500 is passed on unchanged.
TEST_F(MemberWritesTest, UpdatingAMemberReportsRefusals) {
    backend.enqueue("PATCH", "/rest/v1/organization_members", rows(200, json::array()));
    EXPECT_EQ(service->updateMember("u2", std::optional<std::string>{"g1"}).error(),
              teamFailure(TeamError::notAuthorized()));
    backend.enqueue("PATCH", "/rest/v1/organization_members", CannedResponse::json(500, "bestaat niet"));
    EXPECT_EQ(service->updateMember("u2", std::optional<std::string>{"g1"}).error(),
              teamFailure(TeamError::backend("bestaat niet")));
}

// The link ends in the organisation's id, so without an organisation there is nothing to build it
// from and the call fails.
TEST_F(MemberWritesTest, TheJoinLinkIsTheJoinPageOfTheOrganisation) {
    EXPECT_EQ(service->inviteLink(), "https://kavrey.nl/join/org-1");
    withoutOrganisation();
    EXPECT_EQ(service->inviteLink().error(), teamFailure(TeamError::notAuthorized()));
}

// The expected value is an APIError and not TeamError::notAuthorized(), so a caller can tell a
// missing sign-in from a missing right.
TEST_F(MemberWritesTest, WritesWithoutSignInPassTheClientErrorOn) {
    signedInUser.reset();
    EXPECT_EQ(service->removeMember("u2").error(), TeamFailure(APIError::unauthenticated()));
    EXPECT_EQ(service->changeRole("u2", OrgRole::admin).error(), TeamFailure(APIError::unauthenticated()));
    EXPECT_EQ(service->inviteLink().error(), TeamFailure(APIError::unauthenticated()));
}
