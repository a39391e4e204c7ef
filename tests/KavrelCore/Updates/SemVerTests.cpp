/*
 * Checks version comparison with a table of pairs, each compared in both directions.
 */
#include "KavrelCore/Updates/SemVer.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(SemVer, ComparesPieceByPieceAsIntegers) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Empty pieces are dropped, and missing ones or ones that aren't an integer that fits count as
    // 0. In 1.2.3-beta the last piece is 3-beta, so it equals 1.2.0 and sorts below 1.2.3.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"2", "10", -1},
        {"1.2.3-beta", "1.2.3", -1},
        {"1.2.3-beta", "1.2.0", 0},
        {"1..2", "1.2", 0},
        {"", "0", 0},
        {"", "", 0},
        {"beta", "1", -1},
        {"v1.2", "0.2", 0},
        {"1. 2", "1.0", 0},
        {"1.+2", "1.2", 0},
        {"1.-2", "1.0", -1},
        {"1.+-2", "1.0", 0},
        {"1.99999999999999999999", "1.0", 0},
        {"1.0.0.1", "1", 1},
        {".1.", "1", 0},
        {"1.2.0", "1.1.9", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SemVer::compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(SemVer::compare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}
