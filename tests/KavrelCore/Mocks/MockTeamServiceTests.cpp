/*
 * Runs the mock team service on a manual clock, both with the demo organisation and without any.
 * Most tests change something through one call and read it back through another, so they check the
 * stored state and not just the returned value. Groups sit in a store that can be handed to a
 * template service too, which is how one test sees the same groups from both sides. Creating an
 * organisation brings several parts together: the owner, the invitations, the join link, the
 * branding and a callback. The last tests cover the slug that ends up in the join link.
 */
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "KavrelCore/Mocks/MockTemplateService.hpp"
#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Team/TeamSnapshot.hpp"
#include "tests/KavrelCore/Team/LogoFixtures.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace kavrel;

namespace {

// GoogleTest builds a new fixture for each test, so a member removed or a group renamed in one
// test is back in the next.
class MockTeamServiceTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the clock and the store have to
    // stay above the services that are built from them.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'741'079'700), ManualClock::SleepMode::advancesTime);
    // Kept here as well as passed to withTeam, so that a test can give the same store to a
    // template service.
    std::shared_ptr<MockSubTeamStore> groups = std::make_shared<MockSubTeamStore>();
    MockTeamService withTeam{clock, true, groups};
    MockTeamService withoutTeam{clock, false};
};

// Wraps a plain error in the failure type, so that it can be compared directly with what error()
// returns.
TeamFailure teamFailure(TeamError error) { return TeamFailure(std::move(error)); }

// Keeps the order of the list, so a comparison of names also checks the position of each group.
std::vector<std::string> names(const std::vector<SubTeam>& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups) out.push_back(group.name);
    return out;
}

}  // namespace

TEST_F(MockTeamServiceTest, StartsWithTheDemoOrganisationOrNone) {
    // The star takes off the result of the call; what is left is an optional that is empty when
    // there is no organisation.
    const auto workspace = *withTeam.currentWorkspace();
    ASSERT_TRUE(workspace.has_value());
    EXPECT_EQ(workspace->id, "org-mock");
    EXPECT_EQ(workspace->name, "Veldkamp B.V.");
    EXPECT_EQ(workspace->autoJoinDomain, "veldkamp.example");
    EXPECT_FALSE(workspace->ssoConfigured);
    ASSERT_TRUE(workspace->inviteLink.has_value());
    // The four characters after the dash are checked by shape only. regex_match has to cover the
    // whole link, so extra text at either end would fail too.
    EXPECT_TRUE(std::regex_match(*workspace->inviteLink, std::regex("https://kavrey\\.example/join/veldkamp-[a-z0-9]{4}")))
        << *workspace->inviteLink;

    const auto members = *withTeam.listMembers();
    // Has to stop the test on a different count: the loop below runs over the members but also
    // indexes the four expected entries.
    ASSERT_EQ(members.size(), 4u);
    const std::vector<std::pair<std::string, OrgRole>> expected{
        {MockTeamService::demoOwnerId(), OrgRole::owner}, {"u2", OrgRole::admin}, {"u3", OrgRole::member}, {"u4", OrgRole::member}};
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].userId, expected[i].first);
        EXPECT_EQ(members[i].id, members[i].userId);
        EXPECT_EQ(members[i].role, expected[i].second);
        EXPECT_EQ(members[i].teamId, std::nullopt);
    }
    EXPECT_EQ(members[0].email, MockTeamService::demoOwnerEmail);
    EXPECT_EQ(members[0].fullName, MockAuthService::demoFullName);
    EXPECT_EQ(members[3].email, "nieuw@veldkamp.example");
    EXPECT_EQ(members[3].fullName, std::nullopt);

    // The demo sign-in account owns the organisation; any other mock account is a plain member.
    TeamSnapshot snapshot{workspace, members, {}, {}, clock->now()};
    EXPECT_EQ(ownRole(snapshot, MockAuthService::userId(MockAuthService::demoEmail)), OrgRole::owner);
    EXPECT_EQ(ownRole(snapshot, MockAuthService::userId("iemand@veldkamp.example")), OrgRole::member);

    // Having no organisation is a normal answer here, not a failure: an empty optional and an
    // empty list.
    EXPECT_EQ(*withoutTeam.currentWorkspace(), std::nullopt);
    EXPECT_TRUE(withoutTeam.listMembers()->empty());
    // The id makes no difference to the branding, and the service without an organisation starts
    // with the same demo branding.
    EXPECT_EQ(withTeam.organizationBranding("any"), withoutTeam.organizationBranding("other"));
    EXPECT_EQ(*withTeam.organizationBranding("x"), (OrgBranding{"Veldkamp B.V.", "Veldkamp", "#1F4DBA", "Calibri", std::nullopt}));
}

TEST_F(MockTeamServiceTest, Invitations) {
    // The address is trimmed and put in lower case before it is compared with the members, and the
    // error carries that cleaned form.
    EXPECT_EQ(withTeam.invite("  SANNE.DEVRIES@Veldkamp.example ", OrgRole::member).error(),
              teamFailure(TeamError::alreadyMember("sanne.devries@veldkamp.example")));
    const auto first = withTeam.invite(" Nieuwe@Klant.nl", OrgRole::admin);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->email, "nieuwe@klant.nl");
    EXPECT_EQ(first->invitedAt, clock->now());
    EXPECT_EQ(first->role, OrgRole::admin);  // the chosen role is kept
    EXPECT_EQ(first->id.size(), 36u);
    // Asking for another role does not get a second invitation through: the address alone decides.
    // The refused one is not stored either, so one invitation remains.
    EXPECT_EQ(withTeam.invite("nieuwe@klant.nl", OrgRole::member).error(),
              teamFailure(TeamError::alreadyInvited("nieuwe@klant.nl")));
    EXPECT_EQ(withTeam.listPendingInvites()->size(), 1u);
    ASSERT_TRUE(withTeam.revokeInvite(first->id));
    EXPECT_TRUE(withTeam.listPendingInvites()->empty());
    EXPECT_TRUE(withoutTeam.invite("a@b.nl", OrgRole::member).has_value());  // no organisation needed
}

TEST_F(MockTeamServiceTest, MembersRolesAndGroupsChangeInPlace) {
    ASSERT_TRUE(withTeam.changeRole("u3", OrgRole::reader));
    // The group argument has two layers. A text moves the member into that group, an absent value
    // leaves the group as it was, and a present but empty optional takes the member out of it.
    ASSERT_TRUE(withTeam.updateMember("u3", std::optional<std::string>{"team-sales"}));
    ASSERT_TRUE(withTeam.updateMember("u3", std::nullopt));
    // This is a copy of the list, so it has to be fetched again after each change, as happens
    // further down.
    auto members = *withTeam.listMembers();
    EXPECT_EQ(members[2].role, OrgRole::reader);
    EXPECT_EQ(members[2].teamId, "team-sales");
    ASSERT_TRUE(withTeam.updateMember("u3", std::optional<std::string>{}));
    EXPECT_EQ(withTeam.listMembers()->at(2).teamId, std::nullopt);
    // Even the owner can be removed. The others move up, which puts u2 at index 0.
    ASSERT_TRUE(withTeam.removeMember(MockTeamService::demoOwnerId()));
    members = *withTeam.listMembers();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].userId, "u2");
    // Removing an unknown member succeeds, so callers get no sign that nothing was there.
    EXPECT_TRUE(withTeam.removeMember("onbekend"));
    // The name is stored exactly as given, spaces included, whereas a new group's name is trimmed.
    // The branding has its own name, which this call leaves alone.
    ASSERT_TRUE(withTeam.updateWorkspaceName(" Nieuwe naam "));
    EXPECT_EQ(withTeam.workspace()->name, " Nieuwe naam ");
    EXPECT_EQ(withTeam.organizationBranding("org-mock")->name, "Veldkamp B.V.");
}

TEST_F(MockTeamServiceTest, GroupsAreSharedWithTheTemplateService) {
    // Built on the same store as withTeam, so a change to a group shows up here without any
    // copying.
    MockTemplateService templates(groups);
    EXPECT_EQ(names(*templates.listSubTeams(std::nullopt)), (std::vector<std::string>{"Sales", "Product"}));
    // Only white space is left to trim, newline included, so the name counts as empty.
    EXPECT_EQ(withTeam.createSubTeam(" \n", "org-mock").error(), teamFailure(TeamError::backend("Vul een groepsnaam in.")));
    // The organisation id has no effect on where the group goes: it is listed under org-mock all
    // the same.
    const auto created = withTeam.createSubTeam("  Marketing ", "ignored");
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(std::regex_match(created->id, std::regex("team-[0-9A-F]{6}"))) << created->id;
    EXPECT_EQ(created->name, "Marketing");
    EXPECT_EQ(names(*templates.listSubTeams("org-mock")), (std::vector<std::string>{"Sales", "Product", "Marketing"}));
    // Names are compared without regard to case, against the group created just now as well as the
    // demo ones.
    for (const char* taken : {"marketing", "SALES"}) {
        EXPECT_EQ(withTeam.createSubTeam(taken, "org-mock").error(),
                  teamFailure(TeamError::backend("Een groep met deze naam bestaat al.")));
    }

    // Colour and logo work in the same two layers as a member's group: absent keeps the value, an
    // empty optional clears it.
    ASSERT_TRUE(withTeam.updateSubTeam(created->id, "Marketing & Sales", std::optional<std::string>{"#A6285A"}, std::nullopt));
    ASSERT_TRUE(withTeam.updateSubTeam("team-sales", "Verkoop", std::nullopt, std::optional<std::string>{"https://x/l.png"}));
    auto listed = *templates.listSubTeams(std::nullopt);
    // An update leaves a group in its place, so the first and third positions can be read
    // directly.
    EXPECT_EQ(listed[0], (SubTeam{"team-sales", "Verkoop", std::nullopt, "https://x/l.png"}));
    EXPECT_EQ(listed[2], (SubTeam{created->id, "Marketing & Sales", "#A6285A", std::nullopt}));
    ASSERT_TRUE(withTeam.updateSubTeam(created->id, "Marketing", std::optional<std::string>{}, std::nullopt));
    EXPECT_EQ(templates.listSubTeams(std::nullopt)->at(2).brandColor, std::nullopt);
    // An unknown group is accepted and nothing is added; the list of names at the end shows no X.
    ASSERT_TRUE(withTeam.updateSubTeam("onbekend", "X", std::nullopt, std::nullopt));

    ASSERT_TRUE(withTeam.deleteSubTeam("team-product"));
    EXPECT_EQ(names(*templates.listSubTeams(std::nullopt)), (std::vector<std::string>{"Verkoop", "Marketing"}));
}

TEST_F(MockTeamServiceTest, BrandingChangesOnlyGivenValuesAndAnEmptyTextClears) {
    // The arguments follow the order of the OrgBranding fields, so only the third, the colour,
    // changes.
    ASSERT_TRUE(withTeam.updateOrgBranding("org-mock", std::nullopt, std::nullopt, "#0E8C4F", std::nullopt, std::nullopt));
    EXPECT_EQ(*withTeam.organizationBranding("org-mock"),
              (OrgBranding{"Veldkamp B.V.", "Veldkamp", "#0E8C4F", "Calibri", std::nullopt}));
    // Each pair of braces is an absent value and changes nothing. That differs from the empty text
    // below, which clears the field.
    ASSERT_TRUE(withTeam.updateOrgBranding("org-mock", {}, {}, {}, {}, {}));
    EXPECT_EQ(withTeam.organizationBranding("org-mock")->brandColor, "#0E8C4F");
    ASSERT_TRUE(withTeam.updateOrgBranding("org-mock", "Nieuw B.V.", "", "", std::nullopt, "https://x/logo.png"));
    EXPECT_EQ(*withTeam.organizationBranding("org-mock"),
              (OrgBranding{"Nieuw B.V.", std::nullopt, std::nullopt, "Calibri", "https://x/logo.png"}));
    // The new name went into the branding only; the workspace keeps its own.
    EXPECT_EQ(withTeam.workspace()->name, "Veldkamp B.V.");

}

TEST_F(MockTeamServiceTest, ALogoIsCheckedAsLiveAndItsAddressNeedsNoNetwork) {
    // The address holds the image itself, typed by its content whatever the caller claimed.
    const auto png = withTeam.uploadLogo("org-mock", "brand_logo.jpg", logo_fixtures::png, "image/jpeg");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(*png, "data:image/png;base64," + Base64::encode(logo_fixtures::png));
    // Besides brand_logo, a path of the form teams, group, logo is accepted; the path under elders
    // below is not.
    const auto jpeg = withTeam.uploadLogo("org-mock", "teams/g1/logo.jpg", logo_fixtures::jpeg, "image/jpeg");
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(jpeg->starts_with("data:image/jpeg;base64,"));
    // What follows the first comma is pure Base64, so decoding it has to give back the exact bytes
    // that were uploaded.
    EXPECT_EQ(Base64::decode(jpeg->substr(jpeg->find(',') + 1)), logo_fixtures::jpeg);

    // Empty data, unknown content, a bad organisation id and a bad path share one message, so a
    // caller cannot tell them apart.
    const auto refused = teamFailure(TeamError::backend("Logo uploaden is niet gelukt."));
    // The opening bytes of a GIF. The .png name and type do not help, as the content decides.
    const std::vector<std::uint8_t> notAnImage{'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(withTeam.uploadLogo("org-mock", "brand_logo.png", {}, "image/png").error(), refused);
    EXPECT_EQ(withTeam.uploadLogo("org-mock", "brand_logo.png", notAnImage, "image/png").error(), refused);
    EXPECT_EQ(withTeam.uploadLogo("../org", "brand_logo.png", logo_fixtures::png, "image/png").error(), refused);
    EXPECT_EQ(withTeam.uploadLogo("org-mock", "elders/logo.png", logo_fixtures::png, "image/png").error(), refused);
}

TEST_F(MockTeamServiceTest, CreatingATeam) {
    std::vector<std::pair<Workspace, TeamCreationResult>> told;
    // The callback stores copies, so they can be compared after the call. The single entry found
    // later also shows that the refused one-letter name reported nothing.
    withoutTeam.setOnTeamCreated([&](const Workspace& workspace, const TeamCreationResult& result) {
        told.emplace_back(workspace, result);
        EXPECT_TRUE(withoutTeam.currentWorkspace()->has_value());  // called without the service's lock held
    });
    EXPECT_EQ(withoutTeam.inviteLink().error(), teamFailure(TeamError::notAuthorized()));
    // One letter is left after trimming, and that is still too short for a name.
    EXPECT_EQ(withoutTeam.createTeamOrganization("  A \n", {}).error(),
              teamFailure(TeamError::backend("Vul de naam van je organisatie in.")));
    // Made before there is an organisation, yet kept: it comes first in the list once the team
    // exists.
    ASSERT_TRUE(withoutTeam.invite("eerder@x.nl", OrgRole::member));

    // The first two addresses are equal once cleaned, but both count and both are stored, unlike
    // with invite(). The text that is no address is skipped without failing the call, so
    // invitesSent is 2.
    const auto result = withoutTeam.createTeamOrganization(" Acme & Zonen (NL) ", {"Piet@Acme.nl ", "piet@acme.nl", "geen adres"});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->invitesSent, 2);
    const auto workspace = *withoutTeam.currentWorkspace();
    ASSERT_TRUE(workspace.has_value());
    EXPECT_TRUE(std::regex_match(workspace->id, std::regex("org-[0-9A-F]{6}"))) << workspace->id;
    EXPECT_EQ(workspace->name, "Acme & Zonen (NL)");
    // The ampersand with its spaces becomes one dash, and the closing bracket leaves no dash at
    // the end.
    EXPECT_EQ(withoutTeam.inviteLink(), "https://kavrey.example/join/acme-zonen-nl");
    const auto members = *withoutTeam.listMembers();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].userId, MockTeamService::demoOwnerId()) << "nobody signed in: the demo owner";
    EXPECT_EQ(members[0].role, OrgRole::owner);
    EXPECT_EQ(withoutTeam.organizationBranding("x"),
              (OrgBranding{"Acme & Zonen (NL)", std::nullopt, std::nullopt, std::nullopt, std::nullopt}))
        << "the new organisation's own name, nothing of the demo company's";
    const auto invites = *withoutTeam.listPendingInvites();
    // One earlier invitation plus the two sent here. The callback's invitesSent stays at 2, as it
    // counts this call only.
    ASSERT_EQ(invites.size(), 3u);
    EXPECT_EQ(invites[0].email, "eerder@x.nl");
    EXPECT_EQ(invites[1].email, "piet@acme.nl");
    EXPECT_EQ(invites[2].email, "piet@acme.nl");
    EXPECT_EQ(invites[2].role, OrgRole::member);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, *workspace);
    EXPECT_EQ(told[0].second.invitesSent, 2);

    EXPECT_EQ(withoutTeam.createTeamOrganization("Tweede", {}).error(), teamFailure(TeamError::alreadyInOrganization()));
    EXPECT_EQ(withTeam.createTeamOrganization("Derde", {}).error(), teamFailure(TeamError::alreadyInOrganization()));
}

TEST_F(MockTeamServiceTest, ACreatedOrganisationIsOwnedByWhoeverIsSignedIn) {
    // Declared before the service, whose lambda reads it by reference, and filled only after
    // construction. The test therefore shows that the signed-in person is looked up when the
    // organisation is created.
    std::optional<MockTeamService::Person> signedIn;
    MockTeamService service{clock, false, nullptr, std::string(MockTeamService::defaultWebSite),
                            [&] { return signedIn; }};
    signedIn = MockTeamService::Person{"mock-user-12", "jan@acme.nl", "Jan Jansen"};
    ASSERT_TRUE(service.createTeamOrganization("Acme", {"piet@acme.nl"}));
    const auto members = *service.listMembers();
    ASSERT_EQ(members.size(), 1u);
    // The person's id serves as both member id and user id. The invited address is not a member,
    // only the owner is.
    EXPECT_EQ(members[0], (TeamMember{"mock-user-12", "mock-user-12", "jan@acme.nl", "Jan Jansen", OrgRole::owner,
                                      std::nullopt}));
    const auto workspace = *service.currentWorkspace();
    EXPECT_EQ(ownRole(TeamSnapshot{workspace, members, {}, {}, clock->now()}, "mock-user-12"), OrgRole::owner);
}

TEST(MockTeamServiceSlug, KeepsLettersDigitsAndSingleDashes) {
    EXPECT_EQ(MockTeamService::slug("Veldkamp"), "veldkamp");
    // A dot or space between words becomes a dash, while the dot and space at the end disappear.
    EXPECT_EQ(MockTeamService::slug("  Acme Data B.V. "), "acme-data-b-v");
    EXPECT_EQ(MockTeamService::slug("Bakkerij 't Hoekje / #1"), "bakkerij-t-hoekje-1");
    // Accented letters are not kept. The é, the space and the Ü form one run of dropped characters
    // and so give a single dash.
    EXPECT_EQ(MockTeamService::slug("Café Über"), "caf-ber");
    EXPECT_EQ(MockTeamService::slug("?!"), "");
}

TEST(MockTeamServiceSlug, ANameWithoutLettersOrDigitsGetsNoJoinLink) {
    MockTeamService service(std::make_shared<ManualClock>(), false);
    // Two characters are enough for a name, even though its slug is empty.
    ASSERT_TRUE(service.createTeamOrganization("?!", {}));
    EXPECT_EQ(service.workspace()->inviteLink, std::nullopt);
    // The same error as when there is no organisation, so it does not prove that one is absent.
    EXPECT_EQ(service.inviteLink().error(), TeamFailure(TeamError::notAuthorized()));
}
