/*
 * Pins how text beyond ASCII is trimmed, lowercased, counted and cut. The trim set decides what
 * leaves the edges: one takes blanks but stops at line breaks, the default takes both, and a third
 * adds the byte order mark. Text between the edges stays as it is.
 */
#include "KavrelCore/Support/UnicodeText.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(UnicodeText, BlanksAreTrimmedButLineBreaksStay) {
    EXPECT_EQ(UnicodeText::trimmed(" \t\u00A0Anna\u2003 ", UnicodeText::TrimSet::whitespace), "Anna");
    EXPECT_EQ(UnicodeText::trimmed("Anna\n", UnicodeText::TrimSet::whitespace), "Anna\n");
    EXPECT_EQ(UnicodeText::trimmed("\u2028Anna", UnicodeText::TrimSet::whitespace), "\u2028Anna");
    EXPECT_EQ(UnicodeText::trimmed("  Anna  de Vries ", UnicodeText::TrimSet::whitespace), "Anna  de Vries");
    EXPECT_EQ(UnicodeText::trimmed(" \u3000 ", UnicodeText::TrimSet::whitespace), "");
    EXPECT_EQ(UnicodeText::trimmed("", UnicodeText::TrimSet::whitespace), "");
}

TEST(UnicodeText, WhitespaceAndNewlinesAreTrimmed) {
    EXPECT_EQ(UnicodeText::trimmed("\r\n\t a@b.nl\u0085\u2029\u000B\u000C "), "a@b.nl");
    EXPECT_EQ(UnicodeText::trimmed("a b"), "a b");
}

TEST(UnicodeText, LowercasesWithUnicodeRules) {
    EXPECT_EQ(UnicodeText::lowercased("ÉLAN@Example.NL"), "élan@example.nl");
    EXPECT_EQ(UnicodeText::lowercased("İ"), "i\u0307");
}

TEST(UnicodeText, InvalidUtf8AtTheEdgesIsKept) {
    // The byte 0xff never occurs in valid UTF-8, so it ends the trimming from both sides and is
    // kept.
    EXPECT_EQ(UnicodeText::trimmed(" \xff ", UnicodeText::TrimSet::whitespace), "\xff");
}

TEST(UnicodeText, CountsAndCutsUserPerceivedCharacters) {
    // Six code points make three characters: e with its accent, the CR LF pair, and the thumb with
    // its skin tone.
    EXPECT_EQ(UnicodeText::characterCount("e\u0301\r\n👍🏽"), 3u);
    EXPECT_EQ(UnicodeText::prefix("e\u0301x", 1), "e\u0301");
    EXPECT_EQ(UnicodeText::capitalizedFirst("élan"), "Élan");
    EXPECT_EQ(UnicodeText::trimmed("\uFEFF a \uFEFF", UnicodeText::TrimSet::whitespaceNewlinesAndByteOrderMark), "a");
    EXPECT_EQ(UnicodeText::trimmed("\uFEFFa"), "\uFEFFa");
}
