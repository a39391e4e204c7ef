/*
 * Checks how a PKCE verifier and its challenge are made. Random bytes come from a source the
 * caller may pass in and become unpadded Base64URL text, from which the challenge is derived. A
 * fixed source makes the result predictable, and a failing one must give no verifier.
 */
#include "KavrelCore/Auth/PKCE.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace kavrel;

namespace {

// RFC 7636, appendix B.
constexpr std::array<std::uint8_t, 32> rfcBytes{116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                                125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                                191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
constexpr const char* rfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* rfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

}  // namespace

TEST(PKCE, MatchesTheWorkedExampleOfRFC7636) {
    const auto verifier = PKCE::codeVerifier([](std::span<std::uint8_t> buffer) {
        // Needs a buffer of at least 32 bytes; returning true reports it as filled.
        std::copy(rfcBytes.begin(), rfcBytes.end(), buffer.begin());
        return true;
    });
    ASSERT_TRUE(verifier);
    EXPECT_EQ(*verifier, rfcVerifier);
    EXPECT_EQ(PKCE::codeChallenge(rfcVerifier), rfcChallenge);
}

TEST(PKCE, VerifiersAreFreshBase64URLWithoutPadding) {
    const auto first = PKCE::codeVerifier();
    const auto second = PKCE::codeVerifier();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const std::string& verifier : {*first, *second}) {
        // 32 bytes are 256 bits: 42 characters of 6 bits and one for the last 4.
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_TRUE(std::all_of(verifier.begin(), verifier.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        })) << verifier;
        EXPECT_EQ(PKCE::codeChallenge(verifier).size(), 43u);
    }
}

TEST(PKCE, AFailingRandomSourceGivesNoVerifier) {
    const auto verifier = PKCE::codeVerifier([](std::span<std::uint8_t>) { return false; });
    EXPECT_FALSE(verifier.has_value());
}

TEST(PKCE, Base64URLReplacesTheTwoUnsafeCharacters) {
    const std::array<std::uint8_t, 3> bytes{0xfb, 0xff, 0xbf};  // "+/+/" in standard Base64
    EXPECT_EQ(PKCE::base64URL(bytes), "-_-_");
    // The bits 111111 and 11, filled up with four zeros, give the values 63 and 48: "_" and "w".
    const std::array<std::uint8_t, 1> one{0xff};  // "/w==" in standard Base64
    EXPECT_EQ(PKCE::base64URL(one), "_w");
}
