/*
 * Checks that plain ids of up to 64 characters name their own storage, while others are replaced
 * by 64 lowercase hex digits.
 */
#include "KavrelCore/Support/UserIdStorageName.hpp"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

TEST(UserIdStorageName, PlainIdsStayOthersBecomeTheirHash) {
    EXPECT_EQ(userIdStorageName("3f2a9c1e-0b7d-4e8a-9c55-1d2e3f4a5b6c"), "3f2a9c1e-0b7d-4e8a-9c55-1d2e3f4a5b6c");
    EXPECT_EQ(userIdStorageName(std::string(64, 'a')), std::string(64, 'a'));
    // SHA-256 of the empty text, a well-known value.
    EXPECT_EQ(userIdStorageName(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 65 is one past the longest id kept above; the other ids are short but hold a character that
    // forces the hash.
    for (const std::string& id : {std::string(65, 'a'), std::string("../x"), std::string("a b"), std::string("a:b"),
                                 std::string("é"), std::string("a\nb")}) {
        const std::string name = userIdStorageName(id);
        EXPECT_EQ(name.size(), 64u) << id;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
    // Swapping the slash for an underscore would give both ids one name.
    EXPECT_NE(userIdStorageName("a/b"), userIdStorageName("a_b"));
}

}  // namespace
}  // namespace kavrel
