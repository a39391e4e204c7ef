#include "KavrelCore/Team/LogoUpload.hpp"

#include "tests/KavrelCore/Team/LogoFixtures.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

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
}

TEST(LogoUpload, RefusesIdsAndPathsThatLeaveTheirPlace) {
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
    };
    for (const auto& [organization, path] : refused) {
        EXPECT_EQ(LogoUpload::prepare(organization, path, logo_fixtures::png), std::nullopt)
            << organization << " " << path;
    }
    EXPECT_EQ(LogoUpload::prepare("org-1", "brand_logo.png", {'G', 'I', 'F', '8'}), std::nullopt);
}
