/*
 * Checks how the storage path and content type of a logo are derived, and which paths are accepted
 * at all. An upload combines an organisation id, a requested path and the file's bytes; the bytes
 * decide the type and the final extension, while the id and path must fit a small set of places.
 * Removal has a check of its own on the path alone.
 */
#include "KavrelCore/Team/LogoUpload.hpp"

#include "tests/KavrelCore/Team/LogoFixtures.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

// The requested extension is replaced, or added when absent: JPEG bytes under brand_logo.png end
// up as brand_logo.jpg, and logo.JPEG becomes logo.jpg.
TEST(LogoUpload, TypeAndExtensionComeFromTheContent) {
    EXPECT_EQ(LogoUpload::prepare("org-1", "brand_logo.png", logo_fixtures::png),
              (LogoUpload{"org-1/brand_logo.png", "image/png"}));
    // A JPEG picked under a PNG name is stored as what it is.
    EXPECT_EQ(LogoUpload::prepare("org-1", "brand_logo.png", logo_fixtures::jpeg),
              (LogoUpload{"org-1/brand_logo.jpg", "image/jpeg"}));
    EXPECT_EQ(LogoUpload::prepare("3f2a9c1e-0b7d-4e5f-9a8b-1c2d3e4f5a6b", "teams/team-AB12/logo.JPEG", logo_fixtures::jpeg),
              (LogoUpload{"3f2a9c1e-0b7d-4e5f-9a8b-1c2d3e4f5a6b/teams/team-AB12/logo.jpg", "image/jpeg"}));
    EXPECT_EQ(LogoUpload::prepare("org-1", "brand_logo", logo_fixtures::png),
              (LogoUpload{"org-1/brand_logo.png", "image/png"}));
    // A new group logo under a name of its own, beside the live one.
    EXPECT_EQ(LogoUpload::prepare("org-1", "teams/g1/logo-5f2c9a.png", logo_fixtures::png),
              (LogoUpload{"org-1/teams/g1/logo-5f2c9a.png", "image/png"}));
}

TEST(LogoUpload, RefusesIdsAndPathsThatLeaveTheirPlace) {
    // The bytes are a valid PNG in every case, so a refusal can only come from the id or the path.
    // An encoded slash and a query suffix are refused as well, since either could change which
    // object the address names.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"", "brand_logo.png"},
        {"..", "brand_logo.png"},
        {"org/../other", "brand_logo.png"},
        {"org 1", "brand_logo.png"},
        {"-org", "brand_logo.png"},
        {"org-1", "../brand_logo.png"},
        {"org-1", "other.png"},
        {"org-1", "teams//logo.png"},
        {"org-1", "teams/../logo.png"},
        {"org-1", "teams/a/b/logo.png"},
        {"org-1", "teams/g1/logo.png/x"},
        {"org-1", "teams/g%2F1/logo.png"},
        {"org-1", "brand_logo.png?x=1"},
        {"org-1", "teams/g1/logo-.png"},
        {"org-1", "teams/g1/logo-../x.png"},
        {"org-1", "teams/g1/logo-a/b.png"},
        {"org-1", "teams/g1/logox.png"},
    };
    for (const auto& [organization, path] : refused) {
        EXPECT_EQ(LogoUpload::prepare(organization, path, logo_fixtures::png), std::nullopt)
            << organization << " " << path;
    }
    // The reverse case: the place is fine but the bytes are no accepted image.
    EXPECT_EQ(LogoUpload::prepare("org-1", "brand_logo.png", {'G', 'I', 'F', '8'}), std::nullopt);
}

// Stricter than preparing an upload: "brand_logo" without an extension is refused here, because
// removal has no bytes from which to derive one.
TEST(LogoUpload, OnlyStoredLogoPlacesCanBeNamedForRemoval) {
    for (const char* path : {"brand_logo.png", "brand_logo.jpg", "teams/g1/logo.jpeg", "teams/g1/logo-v2.png"})
        EXPECT_TRUE(LogoUpload::isLogoPath(path)) << path;
    for (const char* path : {"brand_logo", "brand_logo.svg", "teams/g1/logo-.png", "teams/../logo.png", "other.png",
                             "teams/g1/logo-a/b.png", ""})
        EXPECT_FALSE(LogoUpload::isLogoPath(path)) << path;
}
