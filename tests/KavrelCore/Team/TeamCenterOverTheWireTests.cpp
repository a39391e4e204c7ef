/*
 * Runs the team cache on top of the live team and template services, with a scripted backend in
 * place of the real one. One refresh fans out into reads of the organisation, its members,
 * invitations and groups, and the tests check how the JSON rows end up in a single snapshot.
 */
#include "KavrelCore/Team/TeamCenter.hpp"
#include "KavrelCore/Templates/LiveTemplateService.hpp"
#include "tests/KavrelCore/Team/TeamServiceFixture.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

class TeamCenterOverTheWireTest : public TeamServiceFixture {
protected:
    // Must stay above center, which is built from it: members are initialised in the order of
    // their declaration.
    std::shared_ptr<LiveTemplateService> templates = std::make_shared<LiveTemplateService>(rest, functions);
    TeamCenter center{service, templates, clock};
};

}  // namespace

TEST_F(TeamCenterOverTheWireTest, ARefreshReadsTheWholeOrganisation) {
    inOrganisation([](const RecordedRequest&) {
        return rows(200, json::parse(R"([{"user_id":"u1","role":"owner","profiles":{"email":"a@acme.nl"}}])"));
    });
    backend.on("GET", "/rest/v1/organization_invites", [](const RecordedRequest&) {
        return rows(200, json::parse(R"([{"id":"i1","email":"b@acme.nl","created_at":"2025-03-01T10:00:00Z"}])"));
    });
    backend.on("GET", "/rest/v1/teams", [](const RecordedRequest&) {
        // The second row has no name. It is left out of the snapshot's groups, and the rest of the
        // list is kept.
        return rows(200, json::parse(R"([{"id":"g1","name":"Sales","brand_color":"#0E8C4F"},{"id":"g2"}])"));
    });
    const auto snapshot = center.refresh(false);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->workspace, (Workspace{"org-1", "Acme", std::nullopt, false, std::nullopt}));
    EXPECT_EQ(snapshot->members, (std::vector<TeamMember>{{"u1", "u1", "a@acme.nl", std::nullopt, OrgRole::owner, std::nullopt}}));
    ASSERT_EQ(snapshot->invites.size(), 1u);
    EXPECT_EQ(snapshot->invites[0].email, "b@acme.nl");
    EXPECT_EQ(snapshot->subTeams, (std::vector<SubTeam>{{"g1", "Sales", "#0E8C4F", std::nullopt}}));
    EXPECT_EQ(snapshot->fetchedAt, fixedNow());
    EXPECT_EQ(ownRole(center.snapshot(), "u1"), OrgRole::owner);
    // Pins the columns, the organisation filter and the sorting by name.
    EXPECT_EQ(queryOf(requests("GET", "/rest/v1/teams").at(0)),
              (Query{"id,name,brand_color,brand_logo_url", {{"organization_id", "eq.org-1"}, {"order", "name.asc"}},
                     std::nullopt}));
}

// Signing out makes a refresh fail but does not empty the cache by itself; dropping the stored
// snapshot takes a call to clear().
TEST_F(TeamCenterOverTheWireTest, SignedOutGivesNoneAndKeepsTheCache) {
    inOrganisation([](const RecordedRequest&) { return rows(200, json::array()); });
    ASSERT_TRUE(center.refresh(false));
    const auto stored = center.snapshot();
    signedInUser.reset();
    EXPECT_EQ(center.refresh(true), std::nullopt);
    EXPECT_EQ(center.snapshot(), stored);
}
