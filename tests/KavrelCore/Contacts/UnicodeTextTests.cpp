/*
 * Checks trimming and lower-casing on UTF-8 text, with characters beyond ASCII and a byte that is
 * not valid UTF-8.
 */
#include "KavrelCore/Contacts/UnicodeText.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(UnicodeText, BlanksAreTrimmedButLineBreaksStay) {
    EXPECT_EQ(UnicodeText::trimmingBlanks(" \t\u00A0Anna\u2003 "), "Anna");
    EXPECT_EQ(UnicodeText::trimmingBlanks("Anna\n"), "Anna\n");
    // The line separator counts as a line break, not as a blank, so it stays.
    EXPECT_EQ(UnicodeText::trimmingBlanks("\u2028Anna"), "\u2028Anna");
    EXPECT_EQ(UnicodeText::trimmingBlanks("  Anna  de Vries "), "Anna  de Vries");
    EXPECT_EQ(UnicodeText::trimmingBlanks(" \u3000 "), "");
    EXPECT_EQ(UnicodeText::trimmingBlanks(""), "");
}

TEST(UnicodeText, WhitespaceAndNewlinesAreTrimmed) {
    EXPECT_EQ(UnicodeText::trimmingWhitespaceAndNewlines("\r\n\t a@b.nl\u0085\u2029\u000B\u000C "), "a@b.nl");
    EXPECT_EQ(UnicodeText::trimmingWhitespaceAndNewlines("a b"), "a b");
}

TEST(UnicodeText, LowercasesWithUnicodeRules) {
    EXPECT_EQ(UnicodeText::lowercased("ÉLAN@Example.NL"), "élan@example.nl");
    // One character becomes two code points here, so the result can be longer than the input in
    // characters.
    EXPECT_EQ(UnicodeText::lowercased("İ"), "i\u0307");
}

TEST(UnicodeText, InvalidUtf8AtTheEdgesIsKept) {
    // The blanks around the stray byte go; the byte itself is neither dropped nor replaced.
    EXPECT_EQ(UnicodeText::trimmingBlanks(" \xff "), "\xff");
}
