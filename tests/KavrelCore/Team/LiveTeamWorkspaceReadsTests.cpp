/*
 * Checks what the team service reads about a workspace, its members and its open invitations, and
 * how far each read puts up with bad replies. All three first look up the user's membership, and a
 * failure there fails the read. After that they differ: trouble with single sign-on, profiles or
 * invitations is swallowed, but a failed member query is reported unless it is a 400, which leads
 * to a simpler query. The tests set up the backend's replies, call the service and compare the
 * recorded queries.
 */
#include "tests/KavrelCore/Team/TeamServiceFixture.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

class WorkspaceReadsTest : public TeamServiceFixture {};

// Wraps an API error the way the service passes it on, so a test can tell it from the service's
// own team errors.
TeamFailure apiFailure(APIError error) { return TeamFailure(std::move(error)); }

}  // namespace

TEST_F(WorkspaceReadsTest, AUserWithoutOrganisationHasNoWorkspaceAndEmptyLists) {
    withoutOrganisation();
    const auto workspace = service->currentWorkspace();
    ASSERT_TRUE(workspace) << failureText(workspace);
    // The result has two layers: the call succeeded, and the optional inside it is empty. Having
    // no organisation is therefore an answer and not an error.
    EXPECT_EQ(*workspace, std::nullopt);
    const auto members = service->listMembers();
    ASSERT_TRUE(members);
    EXPECT_TRUE(members->empty());
    const auto invites = service->listPendingInvites();
    ASSERT_TRUE(invites);
    EXPECT_TRUE(invites->empty());

    const auto sent = requests("GET", "/rest/v1/organization_members");
    ASSERT_EQ(sent.size(), 3u);  // one membership read per call, nothing more
    EXPECT_EQ(queryOf(sent[0]), (Query{membershipColumns, {{"user_id", "eq.u1"}}, "1"}));
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer user-token");
    EXPECT_EQ(sent[0].header("apikey"), "anon-key");
    EXPECT_EQ(backend.requestCount(), 3u);
}

TEST_F(WorkspaceReadsTest, NobodySignedInFailsBeforeSending) {
    // Without a user there is no id to filter the membership by, so even the two lists fail here
    // instead of coming back empty.
    signedInUser.reset();
    EXPECT_EQ(service->currentWorkspace().error(), apiFailure(APIError::unauthenticated()));
    EXPECT_EQ(service->listMembers().error(), apiFailure(APIError::unauthenticated()));
    EXPECT_EQ(service->listPendingInvites().error(), apiFailure(APIError::unauthenticated()));
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(WorkspaceReadsTest, AFailingMembershipQueryFailsAllThreeReads) {
    backend.on("GET", "/rest/v1/organization_members",
               [](const RecordedRequest&) { return CannedResponse::json(500, "stuk"); });
    const auto expected = apiFailure(APIError::http(500, std::nullopt, "stuk"));
    EXPECT_EQ(service->currentWorkspace().error(), expected);
    EXPECT_EQ(service->listMembers().error(), expected);
    EXPECT_EQ(service->listPendingInvites().error(), expected);
}

TEST_F(WorkspaceReadsTest, UnreadableMembershipRepliesMeanNoOrganisation) {
    // Each reply has status 200 but yields no usable organisation id: not JSON, not a list, an
    // element that is no object, a null or empty organisation, a missing id, a numeric id. All are
    // read as having no organisation.
    const std::vector<std::string> replies{
        "niet json", "{}", "[1]", R"([{"organizations":null}])", R"([{"organizations":{}}])",
        R"([{"organizations":{"name":"Zonder id"}}])", R"([{"organizations":{"id":7}}])"};
    for (const auto& reply : replies) {
        backend.enqueue("GET", "/rest/v1/organization_members", CannedResponse::json(200, reply));
        const auto workspace = service->currentWorkspace();
        ASSERT_TRUE(workspace) << reply;
        EXPECT_EQ(*workspace, std::nullopt) << reply;
    }
    // The single sign-on query filters by organisation id, so it must not be sent when there is
    // none.
    EXPECT_TRUE(requests("GET", "/rest/v1/organization_sso_domains").empty());
}

TEST_F(WorkspaceReadsTest, SingleSignOnIsSideInformation) {
    routeMembers(json::parse(R"([{"organization_id":"org-1","organizations":{"id":"org-1"}},
                                 {"organization_id":"org-2","organizations":{"id":"org-2","name":"Tweede"}}])"));
    struct Case {
        CannedResponse sso;
        bool configured;
        std::optional<std::string> domain;
    };
    // A row is what makes single sign-on configured, even when its domain is null. A failed query,
    // an empty list or a body that is not a list leaves it unconfigured, and the workspace itself
    // still loads.
    const std::vector<Case> cases{
        {CannedResponse::json(500, "boom"), false, std::nullopt},
        {rows(200, json::parse(R"([{"id":"s1","domain":null}])")), true, std::nullopt},
        {rows(200, json::parse(R"([{"id":"s1","domain":"acme.nl"}])")), true, "acme.nl"},
        {rows(200, json::array()), false, std::nullopt},
        {CannedResponse::json(200, "{}"), false, std::nullopt},
    };
    for (const auto& item : cases) {
        backend.enqueue("GET", "/rest/v1/organization_sso_domains", item.sso);
        const auto workspace = service->currentWorkspace();
        // Both layers are checked, because the comparison below dereferences the result and then
        // the optional in it.
        ASSERT_TRUE(workspace && *workspace) << failureText(workspace);
        // The first membership row decides; an organisation without a name is "Workspace".
        EXPECT_EQ(**workspace, (Workspace{"org-1", "Workspace", std::nullopt, item.configured, item.domain}));
    }
    // The filter on "verified" is applied by the backend, so a domain still waiting for
    // verification does not count as configured.
    EXPECT_EQ(queryOf(requests("GET", "/rest/v1/organization_sso_domains").back()),
              (Query{"id,domain", {{"organization_id", "eq.org-1"}, {"verified", "eq.true"}}, "1"}));
}

TEST_F(WorkspaceReadsTest, MembersComeWithTheirProfilesInReplyOrder) {
    // The row without a user id is dropped and the others keep their order. A null role and the
    // unknown "Baas" both become member, and the numeric name becomes nullopt.
    inOrganisation([](const RecordedRequest&) {
        return rows(200, json::parse(R"([
            {"user_id":"u2","role":"admin","team_id":"g1","profiles":{"email":"b@acme.nl","full_name":"Bea"}},
            {"role":"owner","profiles":{"email":"skipped@acme.nl"}},
            {"user_id":"u1","role":null,"team_id":null,"profiles":{"email":"a@acme.nl"}},
            {"user_id":"u3","role":"Baas","profiles":{"email":"c@acme.nl","full_name":7}}])"));
    });
    const auto members = service->listMembers();
    ASSERT_TRUE(members) << failureText(members);
    EXPECT_EQ(*members, (std::vector<TeamMember>{{"u2", "u2", "b@acme.nl", "Bea", OrgRole::admin, "g1"},
                                                 {"u1", "u1", "a@acme.nl", std::nullopt, OrgRole::member, std::nullopt},
                                                 {"u3", "u3", "c@acme.nl", std::nullopt, OrgRole::member, std::nullopt}}));
    const auto list = requests("GET", "/rest/v1/organization_members").back();
    EXPECT_EQ(queryOf(list), (Query{memberColumns, {{"organization_id", "eq.org-1"}}, std::nullopt}));
    // Every member kept here came with an address, so no separate profile lookup is needed.
    EXPECT_TRUE(requests("GET", "/rest/v1/profiles").empty());
}

TEST_F(WorkspaceReadsTest, A400GivesThePlainMemberQueryAndOneProfileLookup) {
    // The backend turns down the query that embeds the profiles and answers the plain one, which
    // makes the service fetch the profiles separately.
    inOrganisation([](const RecordedRequest& request) {
        if (request.queryValue("select") == memberColumns) return CannedResponse::json(400, R"({"code":"PGRST200"})");
        return rows(200, json::parse(R"([{"user_id":"u1","role":"owner"},{"user_id":"u2","role":"member"},
                                         {"user_id":"u3","role":"reader"}])"));
    });
    // Profiles are matched by user id and not by position. Of the two rows for u2 the first wins,
    // the row without an id is ignored, and u3, who has none, keeps an empty address.
    backend.enqueue("GET", "/rest/v1/profiles",
                    rows(200, json::parse(R"([{"user_id":"u2","email":"b@acme.nl","full_name":"Bea"},
                                              {"user_id":"u1","email":"a@acme.nl"},
                                              {"user_id":"u2","email":"tweede@acme.nl"},
                                              {"email":"zonder-id@acme.nl"}])")));
    const auto members = service->listMembers();
    ASSERT_TRUE(members) << failureText(members);
    EXPECT_EQ(*members, (std::vector<TeamMember>{{"u1", "u1", "a@acme.nl", std::nullopt, OrgRole::owner, std::nullopt},
                                                 {"u2", "u2", "b@acme.nl", "Bea", OrgRole::member, std::nullopt},
                                                 {"u3", "u3", "", std::nullopt, OrgRole::reader, std::nullopt}}));
    const auto lists = requests("GET", "/rest/v1/organization_members");
    // The three are the membership read, the refused query with profiles and the plain query.
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(queryOf(lists[2]), (Query{plainMemberColumns, {{"organization_id", "eq.org-1"}}, std::nullopt}));
    const auto lookups = requests("GET", "/rest/v1/profiles");
    ASSERT_EQ(lookups.size(), 1u);
    // One lookup covers all members at once, with each id quoted in the list.
    EXPECT_EQ(queryOf(lookups[0]), (Query{"user_id,email,full_name", {{"user_id", R"(in.("u1","u2","u3"))"}}, std::nullopt}));

    // When the lookup fails, the members keep their empty addresses.
    backend.enqueue("GET", "/rest/v1/profiles", CannedResponse::json(500, ""));
    const auto again = service->listMembers();
    ASSERT_TRUE(again);
    for (const auto& member : *again) EXPECT_EQ(member.email, "");
}

TEST_F(WorkspaceReadsTest, OnlyA400StepsDownTheMemberQuery) {
    inOrganisation([](const RecordedRequest&) { return CannedResponse::json(500, "kapot"); });
    // The error is passed on with its status and body; a simpler query would not help against a
    // 500.
    EXPECT_EQ(service->listMembers().error(), apiFailure(APIError::http(500, std::nullopt, "kapot")));
    EXPECT_EQ(requests("GET", "/rest/v1/organization_members").size(), 2u);  // membership, member query
}

TEST_F(WorkspaceReadsTest, ProfilesReplaceTheNameOfMembersWithoutAddress) {
    // u1 has a name but no address, and the missing address is what starts the lookup.
    inOrganisation([](const RecordedRequest&) {
        return rows(200, json::parse(R"([{"user_id":"u1","profiles":{"full_name":"Oude naam"}},
                                         {"user_id":"u2","profiles":{"email":"b@acme.nl","full_name":"Bea"}}])"));
    });
    backend.enqueue("GET", "/rest/v1/profiles",
                    rows(200, json::parse(R"([{"user_id":"u1","email":"a@acme.nl","full_name":null},
                                              {"user_id":"u2","email":"ander@acme.nl","full_name":"Ander"}])")));
    const auto members = service->listMembers();
    ASSERT_TRUE(members);
    EXPECT_EQ((*members)[0].email, "a@acme.nl");
    // The profile found replaces the name as well, even with null, so "Oude naam" is gone.
    EXPECT_EQ((*members)[0].fullName, std::nullopt);
    EXPECT_EQ((*members)[1].email, "b@acme.nl");  // members with an address keep it and their name
    EXPECT_EQ((*members)[1].fullName, "Bea");
}

TEST_F(WorkspaceReadsTest, InvitationsStepDownTheirColumnsOn400) {
    inOrganisation();
    backend.enqueue("GET", "/rest/v1/organization_invites", CannedResponse::json(400, R"({"code":"42703"})"));
    // The second query no longer asks for the status or filters on it, so the accepted i1 stays in
    // the list. i4 has no address and the next row no id, so both are dropped. Addresses are kept
    // exactly as sent, with capitals and trailing blank.
    backend.enqueue("GET", "/rest/v1/organization_invites",
                    rows(200, json::parse(R"([
                        {"id":"i1","email":"A@x.nl ","created_at":"2025-03-01T10:00:00.250Z","status":"accepted"},
                        {"id":"i2","email":"b@x.nl","created_at":"2025-03-01T10:00:00Z"},
                        {"id":"i3","email":"c@x.nl","created_at":"gisteren"},
                        {"id":"i4"},
                        {"email":"zonder-id@x.nl"},
                        {"id":"i5","email":"d@x.nl","created_at":5,"role":"admin"}])")));
    const auto invites = service->listPendingInvites();
    ASSERT_TRUE(invites) << failureText(invites);
    // This is 2025-03-01T10:00:00Z, the time of i2; i1 adds its .250 as 250 milliseconds. i3 and
    // i5 have no readable time and get the clock's current one.
    const auto march = Date{} + std::chrono::seconds(1'740'823'200);
    EXPECT_EQ(*invites, (std::vector<TeamInvite>{
                            {"i1", "A@x.nl ", march + std::chrono::milliseconds(250), OrgRole::member},
                            {"i2", "b@x.nl", march, OrgRole::member},
                            {"i3", "c@x.nl", fixedNow(), OrgRole::member},
                            {"i5", "d@x.nl", fixedNow(), OrgRole::admin}}));
    const auto sent = requests("GET", "/rest/v1/organization_invites");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(queryOf(sent[0]), (Query{"id,email,created_at,status",
                                       {{"organization_id", "eq.org-1"}, {"status", "eq.pending"}}, std::nullopt}));
    EXPECT_EQ(queryOf(sent[1]), (Query{"id,email,created_at", {{"organization_id", "eq.org-1"}}, std::nullopt}));
}

TEST_F(WorkspaceReadsTest, InvitationFailuresGiveAnEmptyList) {
    inOrganisation();
    // One 400 for each set of columns: with status, without it, and finally without the creation
    // time. When the last one fails too, the list is empty and not an error.
    for (const int status : {400, 400, 400}) {
        backend.enqueue("GET", "/rest/v1/organization_invites", CannedResponse::json(status, "{}"));
    }
    auto invites = service->listPendingInvites();
    ASSERT_TRUE(invites);
    EXPECT_TRUE(invites->empty());
    const auto third = requests("GET", "/rest/v1/organization_invites").back();
    EXPECT_EQ(queryOf(third), (Query{"id,email", {{"organization_id", "eq.org-1"}}, std::nullopt}));

    for (const int status : {401, 500}) {
        backend.enqueue("GET", "/rest/v1/organization_invites", CannedResponse::json(status, "{}"));
        // Counted before the call, so that the check below sees this round's requests alone: one
        // per status, as neither a 401 nor a 500 leads to a smaller set of columns.
        const auto before = requests("GET", "/rest/v1/organization_invites").size();
        invites = service->listPendingInvites();
        ASSERT_TRUE(invites);
        EXPECT_TRUE(invites->empty());
        EXPECT_EQ(requests("GET", "/rest/v1/organization_invites").size(), before + 1) << status;
    }
}
