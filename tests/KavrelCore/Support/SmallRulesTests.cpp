/*
 * Table tests for three sets of pure rules: the wait between upload attempts, the normalising and
 * checking of e-mail addresses, and strict base64. Each table lists inputs next to exact results,
 * with the limits and the first value beyond them side by side. The functions share no state, so
 * rows can be added in any order.
 */
#include "KavrelCore/Support/Backoff.hpp"
#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace kavrel;

// The wait is 0.5 doubled for each attempt after the first and capped at 10. Attempt 5 gives 8;
// attempt 6 would give 16 and is held at 10. Attempts below 1 count as the first, and INT_MAX must
// reach the cap without overflowing on the way. Halves and powers of two are exact in a double, so
// plain equality works.
TEST(Backoff, UploadDelayDoublesFromHalfASecondUpToTen) {
    const std::pair<int, double> table[] = {
        {INT_MIN, 0.5}, {-3, 0.5}, {0, 0.5}, {1, 0.5}, {2, 1}, {3, 2},
        {4, 4},         {5, 8},    {6, 10},  {7, 10},  {40, 10}, {INT_MAX, 10},
    };
    for (const auto& [attempt, delay] : table) {
        EXPECT_EQ(Backoff::uploadDelay(attempt), delay) << "attempt " << attempt;
    }
}

namespace {

// `count` user-perceived characters before "@example.nl", each made of `unit`.
std::string addressOfLength(int length, const std::string& unit) {
    const std::string domain = "@example.nl";
    std::string local;
    // The domain has 11 characters, so a length of 254 takes 243 units. The unit must be a single
    // user-perceived character, or the total is wrong.
    for (int i = 0; i < length - static_cast<int>(domain.size()); ++i) local += unit;
    return local + domain;
}

}  // namespace

TEST(EmailValidator, NormalizedTrimsUnicodeBlanksAndLowerCasesWithoutLocale) {
    const std::pair<std::string, std::string> table[] = {
        {"  Jan.De.Vries@Example.NL\n", "jan.de.vries@example.nl"},
        {"Jan De@Voorbeeld.nl", "jan de@voorbeeld.nl"},  // an inner space stays
        {"\t\v\f\r\u0085\u00A0\u2007\u202F\u3000jan@x.nl\u2028\u2029 ", "jan@x.nl"},
        {"\u00C0NGELA@X.NL", "\u00E0ngela@x.nl"},
        // Root-locale mapping: dotted capital I keeps its dot as a combining mark (no Turkish rule).
        {"\u0130K@X.NL", "i\u0307k@x.nl"},
        {"\u200Bjan@x.nl", "\u200Bjan@x.nl"},  // a zero-width space is no white space
        {"", ""},
        {" \n ", ""},
    };
    for (const auto& [input, expected] : table) {
        EXPECT_EQ(EmailValidator::normalized(input), expected) << input;
    }
}

// isValid trims the outer blanks itself, so callers need not normalise first. Inner blanks, a
// second at sign and a last label of one character are rejected.
TEST(EmailValidator, IsValidTable) {
    const std::pair<std::string, bool> table[] = {
        {"jan@example.nl", true},
        {" jan@example.nl ", true},  // trimmed
        {"\u00A0jan@example.nl\u2028", true},
        {"JAN@EXAMPLE.NL", true},  // not lower-cased, still valid
        {"jan@mail.example.nl", true},
        {"jan@example.n", false},  // one character after the last dot
        {"jan@examplenl", false},
        {"jan@@example.nl", false},
        {"j@n@example.nl", false},
        {"jan de@example.nl", false},
        {"jan@exam\u2003ple.nl", false},  // \s is Unicode white space
        {"jan@example.n\u00A0l", false},
        {"@example.nl", false},
        {"jan@.nl", false},
        {"", false},
        {"    ", false},
        {"\n", false},
        {"jan@example.nl\njan@example.nl", false},
        {"j\u00E9r\u00F4me@exemple.fr", true},
    };
    for (const auto& [input, valid] : table) {
        EXPECT_EQ(EmailValidator::isValid(input), valid) << input;
    }
}

TEST(EmailValidator, LengthLimitCountsUserPerceivedCharacters) {
    // "e" with a combining acute accent: one character, two code points, three bytes.
    for (const std::string unit : {"a", "e\u0301", "\U0001F469\u200D\U0001F4BB"}) {
        EXPECT_TRUE(EmailValidator::isValid(addressOfLength(254, unit))) << unit;
        EXPECT_FALSE(EmailValidator::isValid(addressOfLength(255, unit))) << unit;
    }
    EXPECT_TRUE(EmailValidator::isValid("  " + addressOfLength(254, "a") + "\n"));  // blanks do not count
}

TEST(Base64, StandardAlphabetWithPaddingStrictly) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ=="},
    };
    for (const auto& [plain, encoded] : vectors) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(Base64::encode(bytes), encoded);
        EXPECT_EQ(Base64::decode(encoded), bytes) << encoded;
    }
    // In order: missing or short padding, padding too many, data after padding, padding in front,
    // a foreign character, outer white space that is not skipped, and the URL-safe alphabet.
    for (const char* invalid : {"Zg", "Zg=", "Zm9v=", "Zg=a", "=Zg=", "Zm9v!A==", " Zm9v", "Zm9v\n", "Zm-_"}) {
        EXPECT_EQ(Base64::decode(invalid), std::nullopt) << invalid;
    }
}
