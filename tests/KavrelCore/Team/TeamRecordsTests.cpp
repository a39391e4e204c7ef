/*
 * Checks the value types of the team module: how roles are decoded and looked up, how records
 * compare, and how they are written to JSON and read back. Role handling leans towards the least
 * surprising rights, since unknown words and missing users both end as member, which is not a
 * managing role. The record tests encode a value, inspect the keys, then decode it and expect an
 * equal value.
 */
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Team/OrgBranding.hpp"
#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamError.hpp"
#include "KavrelCore/Team/TeamInvite.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Team/TeamSnapshot.hpp"
#include "KavrelCore/Team/Workspace.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;
using nlohmann::json;

TEST(OrgRole, DecodesKnownWordsAndReadsEveryOtherTextAsMember) {
    EXPECT_EQ(json("owner").get<OrgRole>(), OrgRole::owner);
    EXPECT_EQ(json("reader").get<OrgRole>(), OrgRole::reader);
    // Matching is exact, so even "Owner" with a capital loses its managing rights and becomes
    // member.
    for (const char* other : {"Owner", "superuser", ""}) {
        EXPECT_EQ(json(other).get<OrgRole>(), OrgRole::member) << other;
    }
    // Only unknown text is forgiven; a value of another JSON type throws, so a caller decoding
    // untyped data must be ready for that.
    EXPECT_THROW((void)json(3).get<OrgRole>(), json::type_error);
    EXPECT_EQ(json(OrgRole::admin), json("admin"));
}

TEST(OrgRole, RawTextMatchesExactlyAndOnlyOwnersAndAdminsManage) {
    EXPECT_EQ(orgRoleFromRaw("reader"), OrgRole::reader);
    // Unlike JSON decoding, this lookup reports an unknown word as empty and leaves the choice of
    // a default to the caller.
    EXPECT_EQ(orgRoleFromRaw("READER"), std::nullopt);
    EXPECT_TRUE(isManager(OrgRole::owner));
    EXPECT_TRUE(isManager(OrgRole::admin));
    EXPECT_FALSE(isManager(OrgRole::member));
    EXPECT_FALSE(isManager(OrgRole::reader));
}

TEST(OrgRole, OwnRoleComesFromTheSignedInUsersRow) {
    TeamSnapshot snapshot;
    snapshot.members = {{"u1", "u1", "a@x.nl", std::nullopt, OrgRole::owner, std::nullopt},
                        {"u2", "u2", "b@x.nl", std::nullopt, OrgRole::admin, std::nullopt}};
    // Without a snapshot, or with a user who is not in it, the answer is member, so management
    // rights are not granted before the data is there.
    EXPECT_EQ(ownRole(std::nullopt, "u2"), OrgRole::member);
    EXPECT_EQ(ownRole(snapshot, "u9"), OrgRole::member);
    EXPECT_FALSE(isManager(ownRole(snapshot, "u9")));
    EXPECT_EQ(ownRole(snapshot, "u2"), OrgRole::admin);
    EXPECT_TRUE(isManager(ownRole(snapshot, "u2")));
}

TEST(TeamRecords, MembersDifferingOnlyInNameAreNotEqual) {
    TeamMember a{"u1", "u1", "a@x.nl", "Anna", OrgRole::member, std::nullopt};
    TeamMember b = a;
    // Equality covers the display name too, so two records of the same user differ after a rename.
    b.fullName = "Anne";
    EXPECT_NE(a, b);
    b.fullName = "Anna";
    EXPECT_EQ(a, b);
}

TEST(TeamRecords, EncodeWithCamelCaseKeysAndLeaveAbsentOptionalsOut) {
    const TeamInvite invite{"i1", "a@x.nl", Date{} + std::chrono::seconds(1'741'600'800), OrgRole::reader};
    const json encoded = invite;
    EXPECT_EQ(encoded, json::parse(R"({"id":"i1","email":"a@x.nl","invitedAt":"2025-03-10T10:00:00Z","role":"reader"})"));
    EXPECT_EQ(encoded.get<TeamInvite>(), invite);

    const TeamMember member{"u1", "u1", "", std::nullopt, OrgRole::member, std::nullopt};
    const json memberJSON = member;
    EXPECT_FALSE(memberJSON.contains("fullName"));
    EXPECT_FALSE(memberJSON.contains("teamId"));
    EXPECT_EQ(memberJSON.at("userId"), "u1");
    EXPECT_EQ(memberJSON.get<TeamMember>(), member);

    const Workspace workspace{"o1", "Acme", std::nullopt, true, "acme.nl"};
    const json workspaceJSON = workspace;
    EXPECT_FALSE(workspaceJSON.contains("inviteLink"));
    EXPECT_EQ(workspaceJSON.at("autoJoinDomain"), "acme.nl");
    EXPECT_EQ(workspaceJSON.get<Workspace>(), workspace);

    const OrgBranding branding{"Acme B.V.", "Acme", std::nullopt, "Inter", std::nullopt};
    const json brandingJSON = branding;
    // Comparing the whole object proves that the two empty optionals are left out and not written
    // as null.
    EXPECT_EQ(brandingJSON, json::parse(R"({"name":"Acme B.V.","brandName":"Acme","brandFont":"Inter"})"));
    EXPECT_EQ(brandingJSON.get<OrgBranding>(), branding);
}

TEST(TeamError, ComparesCaseAndText) {
    EXPECT_EQ(TeamError::backend("a"), TeamError::backend("a"));
    EXPECT_NE(TeamError::backend("a"), TeamError::backend("b"));
    EXPECT_NE(TeamError::alreadyMember("a@x.nl"), TeamError::alreadyInvited("a@x.nl"));
    EXPECT_EQ(describe(TeamError::backend("Vul een groepsnaam in.")), "backend(Vul een groepsnaam in.)");
}
