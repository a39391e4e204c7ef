/*
 * Runs the group, branding and logo calls of the team service against a loopback backend and
 * checks both sides: the request that went out and the result handed back. Each test sets up the
 * backend's answers first, then calls the service, then reads the recorded requests. Input such as
 * a blank group name or a path with dot segments has to be turned down before anything is sent.
 * Failed writes come back as missing rights or as a fixed Dutch message, while a failed branding
 * read passes the HTTP error on.
 */
#include "tests/KavrelCore/Team/LogoFixtures.hpp"
#include "tests/KavrelCore/Team/TeamServiceFixture.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace team_test;
using nlohmann::json;

namespace {

class GroupsAndBrandingTest : public TeamServiceFixture {};

}  // namespace

TEST_F(GroupsAndBrandingTest, CreatingAGroupSendsTheTrimmedName) {
    // The name is trimmed before it is checked, so blanks and line breaks alone count as empty and
    // no request goes out.
    EXPECT_EQ(service->createSubTeam(" \n\t", "org-1").error(), teamFailure(TeamError::backend("Vul een groepsnaam in.")));
    EXPECT_EQ(backend.requestCount(), 0u);

    // The row names a colour, yet the result expected below leaves both optional fields empty: the
    // colour in a creation reply is not taken over.
    backend.enqueue("POST", "/rest/v1/teams", rows(201, json::parse(R"([{"id":"g1","name":"Sales","brand_color":"#000000"}])")));
    EXPECT_EQ(service->createSubTeam("  Sales \n", "org-1"), (SubTeam{"g1", "Sales", std::nullopt, std::nullopt}));
    const auto sent = requests("POST", "/rest/v1/teams").back();
    EXPECT_EQ(sent.body, R"({"name":"Sales","organization_id":"org-1"})");
    EXPECT_EQ(sent.header("Prefer"), "return=representation");

    // A reply without a name is still a success as long as it has an id; the name then is the
    // trimmed one that was sent, "Product".
    backend.enqueue("POST", "/rest/v1/teams", rows(201, json::parse(R"([{"id":"g2"}])")));
    EXPECT_EQ(service->createSubTeam(" Product ", "org-1"), (SubTeam{"g2", "Product", std::nullopt, std::nullopt}));
}

TEST_F(GroupsAndBrandingTest, CreatingAGroupMapsItsFailures) {
    struct Case {
        CannedResponse answer;
        TeamError expected;
    };
    // The message is looked at before the status: a 403 that speaks of a duplicate key is a name
    // clash, a bare 403 is a lack of rights. The last three cases are successes by status, but an
    // empty list, a numeric id and a body that is not JSON give no group to return.
    const std::vector<Case> cases{
        {CannedResponse::json(403, R"({"message":"DUPLICATE key value"})"), TeamError::backend("Een groep met deze naam bestaat al.")},
        {CannedResponse::json(409, R"({"message":"violates unique constraint"})"), TeamError::backend("Een groep met deze naam bestaat al.")},
        {CannedResponse::json(403, "{}"), TeamError::notAuthorized()},
        {CannedResponse::json(500, "{}"), TeamError::backend("Groep aanmaken is niet gelukt.")},
        {rows(201, json::array()), TeamError::backend("Groep aanmaken gaf geen resultaat terug.")},
        {rows(201, json::parse(R"([{"id":5,"name":"X"}])")), TeamError::backend("Groep aanmaken gaf geen resultaat terug.")},
        {CannedResponse::json(201, "ok"), TeamError::backend("Groep aanmaken gaf geen resultaat terug.")},
    };
    for (const auto& item : cases) {
        backend.enqueue("POST", "/rest/v1/teams", item.answer);
        EXPECT_EQ(service->createSubTeam("Sales", "org-1").error(), teamFailure(item.expected)) << item.answer.body;
    }
}

TEST_F(GroupsAndBrandingTest, UpdatingAGroupSendsOnlyWhatChanges) {
    backend.on("PATCH", "/rest/v1/teams", [](const RecordedRequest&) { return rows(200, json::parse(R"([{"id":"g1"}])")); });
    EXPECT_TRUE(service->updateSubTeam("g1", " Sales ", std::nullopt, std::nullopt));
    // The last two arguments have three states. A bare nullopt leaves the column out of the body,
    // an optional that holds an empty optional writes null, and one that holds text writes that
    // text. So here the colour is cleared and the logo is set, while the call before it sends the
    // name alone.
    EXPECT_TRUE(service->updateSubTeam("g1", "Sales", std::optional<std::string>{}, std::optional<std::string>{"https://x/l.png"}));
    const auto sent = requests("PATCH", "/rest/v1/teams");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"name":"Sales"})");
    EXPECT_EQ(sent[1].body, R"({"brand_color":null,"brand_logo_url":"https://x/l.png","name":"Sales"})");
    EXPECT_EQ(filtersOf(sent[1]), (std::map<std::string, std::string>{{"id", "eq.g1"}}));
    EXPECT_EQ(service->updateSubTeam("g1", "  ", std::nullopt, std::nullopt).error(),
              teamFailure(TeamError::backend("Vul een groepsnaam in.")));
}

TEST_F(GroupsAndBrandingTest, GroupChangesThatReachNoRowAreRefusals) {
    // A 200 with an empty list means the filter matched no row that this user may change, so it
    // has to count as a refusal and not as a success.
    backend.enqueue("PATCH", "/rest/v1/teams", rows(200, json::array()));
    EXPECT_EQ(service->updateSubTeam("g1", "Sales", std::nullopt, std::nullopt).error(), teamFailure(TeamError::notAuthorized()));
    backend.enqueue("PATCH", "/rest/v1/teams", CannedResponse::json(500, "x"));
    EXPECT_EQ(service->updateSubTeam("g1", "Sales", std::nullopt, std::nullopt).error(),
              teamFailure(TeamError::backend("Groep bijwerken is niet gelukt.")));

    backend.enqueue("DELETE", "/rest/v1/teams", rows(200, json::parse(R"([{"id":"g1"}])")));
    EXPECT_TRUE(service->deleteSubTeam("g1"));
    const auto removal = requests("DELETE", "/rest/v1/teams").back();
    EXPECT_EQ(filtersOf(removal), (std::map<std::string, std::string>{{"id", "eq.g1"}}));
    // This header makes the reply list the deleted rows. Without it, a deletion that reached
    // nothing would look the same as one that worked.
    EXPECT_EQ(removal.header("Prefer"), "return=representation");
    backend.enqueue("DELETE", "/rest/v1/teams", rows(200, json::array()));
    EXPECT_EQ(service->deleteSubTeam("g1").error(), teamFailure(TeamError::notAuthorized()));
    backend.enqueue("DELETE", "/rest/v1/teams", CannedResponse::json(401, "{}"));
    EXPECT_EQ(service->deleteSubTeam("g1").error(), teamFailure(TeamError::notAuthorized()));
    backend.enqueue("DELETE", "/rest/v1/teams", CannedResponse::json(500, "{}"));
    EXPECT_EQ(service->deleteSubTeam("g1").error(), teamFailure(TeamError::backend("Groep verwijderen is niet gelukt.")));
}

TEST_F(GroupsAndBrandingTest, ReadingTheBranding) {
    // Fields that are null, missing or of the wrong type do not fail the read: the null name
    // becomes empty text, and the numeric font and the absent logo address become nullopt.
    backend.enqueue("GET", "/rest/v1/organizations",
                    rows(200, json::parse(R"([{"name":null,"brand_name":"Acme","brand_color":"#1F4DBA","brand_font":3}])")));
    EXPECT_EQ(service->organizationBranding("org-1"),
              (OrgBranding{"", "Acme", "#1F4DBA", std::nullopt, std::nullopt}));
    EXPECT_EQ(queryOf(requests("GET", "/rest/v1/organizations").back()),
              (Query{"name,brand_name,brand_color,brand_font,brand_logo_url", {{"id", "eq.org-1"}}, "1"}));

    backend.enqueue("GET", "/rest/v1/organizations", rows(200, json::array()));
    EXPECT_EQ(service->organizationBranding("org-9").error(),
              teamFailure(TeamError::backend("Organisatiegegevens konden niet worden geladen.")));
    // Unlike the writes, the read keeps the status and body of the failed reply, so the expected
    // value is built from an APIError.
    backend.enqueue("GET", "/rest/v1/organizations", CannedResponse::json(403, "nee"));
    EXPECT_EQ(service->organizationBranding("org-1").error(), TeamFailure(APIError::http(403, std::nullopt, "nee")));
}

TEST_F(GroupsAndBrandingTest, SavingTheBrandingSendsOnlyGivenValues) {
    backend.on("POST", "/rest/v1/rpc/update_org_branding", [](const RecordedRequest&) { return CannedResponse::json(200, ""); });
    // With nothing given, the call is still made and carries the organisation id alone.
    EXPECT_TRUE(service->updateOrgBranding("org-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Empty text is a given value and is sent as "", whereas nullopt leaves the key out. Treating
    // the two alike would make it impossible to blank a colour or logo address.
    EXPECT_TRUE(service->updateOrgBranding("org-1", "Acme B.V.", "Acme", "", "Inter", ""));
    const auto sent = requests("POST", "/rest/v1/rpc/update_org_branding");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].jsonBody(), json::parse(R"({"p_org_id":"org-1"})"));
    EXPECT_EQ(sent[1].jsonBody(), json::parse(R"({"p_org_id":"org-1","p_name":"Acme B.V.","p_brand_name":"Acme",
        "p_brand_color":"","p_brand_font":"Inter","p_brand_logo_url":""})"));

    backend.enqueue("POST", "/rest/v1/rpc/update_org_branding", CannedResponse::json(403, "{}"));
    EXPECT_EQ(service->updateOrgBranding("org-1", "X", {}, {}, {}, {}).error(), teamFailure(TeamError::notAuthorized()));
    backend.enqueue("POST", "/rest/v1/rpc/update_org_branding", CannedResponse::json(500, "{}"));
    EXPECT_EQ(service->updateOrgBranding("org-1", "X", {}, {}, {}, {}).error(),
              teamFailure(TeamError::backend("Opslaan van de organisatie-instellingen is niet gelukt.")));
}

TEST_F(GroupsAndBrandingTest, ALogoIsStoredAsWhatItIs) {
    backend.on("POST", "/storage/v1/object/logos/org-1/brand_logo.png",
               [](const RecordedRequest&) { return CannedResponse::json(200, R"({"Key":"logos/org-1/brand_logo.png"})"); });
    const auto address = service->uploadLogo("org-1", "brand_logo.png", logo_fixtures::png, "image/png");
    ASSERT_TRUE(address) << failureText(address);
    // The returned address has "public" in its path, unlike the upload address, and ends in the
    // fixture clock's time in seconds, so a later upload to the same place gets a different
    // address.
    EXPECT_EQ(*address, backend.baseURL() + "/storage/v1/object/public/logos/org-1/brand_logo.png?t=1741079700");
    const auto stored = requests("POST", "/storage/v1/object/logos/org-1/brand_logo.png");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].header("Content-Type"), "image/png");
    EXPECT_EQ(stored[0].header("x-upsert"), "true");
    EXPECT_EQ(stored[0].body, std::string(logo_fixtures::png.begin(), logo_fixtures::png.end()));

    // A JPEG picked under a PNG name (and type) is stored as a JPEG.
    backend.on("POST", "/storage/v1/object/logos/org-1/teams/g1/logo.jpg",
               [](const RecordedRequest&) { return CannedResponse::json(200, "{}"); });
    // The path follows the bytes too: logo.png goes out as logo.jpg, so the address registered
    // above is the one that must be hit.
    const auto group = service->uploadLogo("org-1", "teams/g1/logo.png", logo_fixtures::jpeg, "image/png");
    ASSERT_TRUE(group) << failureText(group);
    EXPECT_EQ(requests("POST", "/storage/v1/object/logos/org-1/teams/g1/logo.jpg").at(0).header("Content-Type"),
              "image/jpeg");
}

TEST_F(GroupsAndBrandingTest, AnythingElseIsRefusedBeforeUploading) {
    const auto refused = teamFailure(TeamError::backend("Logo uploaden is niet gelukt."));
    const std::vector<std::uint8_t> svg{'<', 's', 'v', 'g', '>'};
    // Name and type agree here; it is the content, which is no accepted image, that gets it
    // refused.
    EXPECT_EQ(service->uploadLogo("org-1", "brand_logo.svg", svg, "image/svg+xml").error(), refused);
    // Dot segments are refused in the organisation id as well as in the path, since either could
    // lead into another organisation's folder.
    EXPECT_EQ(service->uploadLogo("../org-2", "brand_logo.png", logo_fixtures::png, "image/png").error(), refused);
    EXPECT_EQ(service->uploadLogo("org-1", "teams/../../x/logo.png", logo_fixtures::png, "image/png").error(), refused);
    // Starting from real PNG bytes leaves the size as the one thing wrong: 5 * 1024 * 1024 + 1 is
    // 5,242,881 bytes, one more than 5 MiB.
    std::vector<std::uint8_t> huge = logo_fixtures::png;
    huge.resize(5 * 1024 * 1024 + 1);
    EXPECT_EQ(service->uploadLogo("org-1", "brand_logo.png", huge, "image/png").error(), refused);
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(GroupsAndBrandingTest, ALogoIsRemovedOnlyFromItsOwnPlace) {
    backend.on("DELETE", "/storage/v1/object/logos/org-1/teams/g1/logo-v1.png",
               [](const RecordedRequest&) { return CannedResponse::json(200, "{}"); });
    const auto removed = service->removeLogo("org-1", "teams/g1/logo-v1.png");
    EXPECT_TRUE(removed) << failureText(removed);
    EXPECT_EQ(requests("DELETE", "/storage/v1/object/logos/org-1/teams/g1/logo-v1.png").size(), 1u);

    const auto refused = teamFailure(TeamError::backend("Logo verwijderen is niet gelukt."));
    EXPECT_EQ(service->removeLogo("org-1", "../org-2/brand_logo.png").error(), refused);
    // The right folder is not enough: a file name that is not a logo's is refused too.
    EXPECT_EQ(service->removeLogo("org-1", "teams/g1/notes.txt").error(), refused);
    EXPECT_EQ(service->removeLogo("../org-2", "brand_logo.png").error(), refused);
    // Still the one removal from above, so the refused calls have not touched that file.
    EXPECT_EQ(requests("DELETE", "/storage/v1/object/logos/org-1/teams/g1/logo-v1.png").size(), 1u);

    backend.enqueue("DELETE", "/storage/v1/object/logos/org-1/brand_logo.png", CannedResponse::json(500, "{}"));
    // A 500 gives the same message as a refusal made before sending; a 403, below, is told apart
    // as missing rights.
    EXPECT_EQ(service->removeLogo("org-1", "brand_logo.png").error(), refused);
    backend.enqueue("DELETE", "/storage/v1/object/logos/org-1/brand_logo.png", CannedResponse::json(403, "{}"));
    EXPECT_EQ(service->removeLogo("org-1", "brand_logo.png").error(), teamFailure(TeamError::notAuthorized()));
}

TEST_F(GroupsAndBrandingTest, RejectedUploads) {
    backend.enqueue("POST", "/storage/v1/object/logos/org-1/brand_logo.png", CannedResponse::json(500, "{}"));
    EXPECT_EQ(service->uploadLogo("org-1", "brand_logo.png", logo_fixtures::png, "image/png").error(),
              teamFailure(TeamError::backend("Logo uploaden is niet gelukt.")));
    // The new token must be in place before the upload. The first 401 makes the client fetch it
    // and send the upload again, which uses up the second 401; after that the service gives up and
    // reports missing rights.
    tokens->setRefreshed("fresh-token");
    backend.enqueue("POST", "/storage/v1/object/logos/org-1/brand_logo.png", CannedResponse::json(401, "{}"));
    backend.enqueue("POST", "/storage/v1/object/logos/org-1/brand_logo.png", CannedResponse::json(401, "{}"));
    EXPECT_EQ(service->uploadLogo("org-1", "brand_logo.png", logo_fixtures::png, "image/png").error(),
              teamFailure(TeamError::notAuthorized()));
    // The last recorded request is the repeat, and it has to carry the new token instead of
    // "user-token".
    EXPECT_EQ(requests("POST", "/storage/v1/object/logos/org-1/brand_logo.png").back().header("Authorization"),
              "Bearer fresh-token");
}
