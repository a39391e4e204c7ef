/*
 * Drives createTeamOrganization on the live service against a scripted backend and checks both
 * directions: the body that goes out and the result or error made from the answer. Answers are
 * queued per path and used up by later calls, so each must be queued before the call that needs
 * it. A call rejected locally shows as a request count of zero.
 */
#include "tests/KavrelCore/Team/TeamServiceFixture.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

class TeamCreationTest : public TeamServiceFixture {
protected:
    static constexpr const char* path = "/functions/v1/create-team-organization";
};

}  // namespace

TEST_F(TeamCreationTest, ANameNeedsTwoCharacters) {
    // Trimming comes before counting: six characters go in, only "A" is left, and the call fails
    // before a request is made.
    EXPECT_EQ(service->createTeamOrganization(" \n A \t", {}).error(),
              teamFailure(TeamError::backend("Vul de naam van je organisatie in.")));
    EXPECT_EQ(backend.requestCount(), 0u);
    backend.enqueue("POST", path, CannedResponse::json(200, R"({"invites_sent":0})"));
    EXPECT_EQ(service->createTeamOrganization(" AB ", {}), TeamCreationResult{0});
    EXPECT_EQ(requests("POST", path).at(0).body, R"({"invites":[],"org_name":"AB"})");
}

TEST_F(TeamCreationTest, SendsOnlyUsableAddressesFullyTrimmed) {
    backend.enqueue("POST", path, CannedResponse::json(200, R"({"invites_sent":4})"));
    const std::string longest = std::string(246, 'a') + "@acme.nl";  // 254 characters
    const std::string tooLong = "a" + longest;
    const std::vector<std::string> invites{"",      "   ",          "geen@tld.x",   "met spatie@acme.nl",
                                           tooLong, " Anna@Acme.NL ", "anna@acme.nl", "\tpiet@acme.nl\n",
                                           longest, "zonder-at"};
    EXPECT_EQ(service->createTeamOrganization("  Acme Data \n", invites), TeamCreationResult{4});
    const auto sent = requests("POST", path).at(0);
    auto expected = json::parse(R"({"org_name":"Acme Data","invites":[
        {"email":"anna@acme.nl","role":"member"},{"email":"anna@acme.nl","role":"member"},
        {"email":"piet@acme.nl","role":"member"}]})");
    expected["invites"].push_back({{"email", longest}, {"role", "member"}});
    EXPECT_EQ(sent.jsonBody(), expected);
    EXPECT_EQ(sent.header("Authorization"), "Bearer user-token");
    EXPECT_EQ(sent.body.find("\\n"), std::string::npos);
}

TEST_F(TeamCreationTest, ReadsTheNumberOfInvitationsSent) {
    // A 200 answer means success even when its count is unusable: a fraction, a text, a non-object
    // or plain text all read as 0.
    const std::vector<std::pair<std::string, int>> answers{
        {R"({"invites_sent":3})", 3}, {R"({})", 0}, {R"({"invites_sent":2.5})", 0},
        {R"({"invites_sent":"3"})", 0}, {"geen json", 0}, {"[1,2]", 0}};
    for (const auto& [body, count] : answers) {
        backend.enqueue("POST", path, CannedResponse::json(200, body));
        EXPECT_EQ(service->createTeamOrganization("Acme", {}), TeamCreationResult{count}) << body;
    }
}

TEST_F(TeamCreationTest, FailuresInOrder) {
    struct Case {
        CannedResponse answer;
        TeamError expected;
    };
    // The error key is looked at even on a 200 and wins over invites_sent. The 403 ignores the
    // server's text, while the 422 passes it on and an empty 500 falls back to the status number.
    const std::vector<Case> cases{
        {CannedResponse::json(200, R"({"error":"already_in_org","invites_sent":2})"), TeamError::alreadyInOrganization()},
        {CannedResponse::json(409, R"({"error":"exists"})"), TeamError::alreadyInOrganization()},
        {CannedResponse::json(403, R"({"error":"nee"})"), TeamError::notAuthorized()},
        {CannedResponse::json(422, R"({"message":"Naam ongeldig"})"), TeamError::backend("Naam ongeldig")},
        {CannedResponse::json(500, ""), TeamError::backend("Team aanmaken is niet gelukt (HTTP 500).")},
    };
    for (const auto& item : cases) {
        backend.enqueue("POST", path, item.answer);
        EXPECT_EQ(service->createTeamOrganization("Acme", {}).error(), teamFailure(item.expected)) << item.answer.body;
    }
    tokens->setCurrent(std::nullopt);
    EXPECT_EQ(service->createTeamOrganization("Acme", {}).error(), teamFailure(TeamError::network()));
}
