/*
 * Checks how a contact row is converted from JSON and back, above all which rows are refused. A
 * refusal shows as an exception from get, which the service tests see as an empty list.
 */
#include "KavrelCore/Contacts/UserContact.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

using namespace kavrel;

TEST(UserContact, DecodesRowsAndLeavesAnAbsentNameOut) {
    const auto rows = nlohmann::json::parse(
        R"([{"id":"c1","email":"a@b.nl","name":"Anna","use_count":6},{"id":"c2","email":"c@d.nl","name":null,"use_count":1}])");
    const auto contacts = rows.get<std::vector<UserContact>>();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0], (UserContact{"c1", "a@b.nl", "Anna", 6}));
    EXPECT_EQ(contacts[1], (UserContact{"c2", "c@d.nl", std::nullopt, 1}));
    // An absent name is left out on writing, not written as null, so a row read with null does not
    // come back the same.
    EXPECT_EQ(nlohmann::json(contacts[1]).dump(), R"({"email":"c@d.nl","id":"c2","use_count":1})");
}

TEST(UserContact, RowWithoutUseCountDoesNotDecode) {
    EXPECT_THROW(nlohmann::json::parse(R"({"id":"c1","email":"a@b.nl"})").get<UserContact>(), nlohmann::json::exception);
}

// A use count beyond int is refused like a count of the wrong kind, never converted to some int.
TEST(UserContact, AUseCountBeyondIntDoesNotDecode) {
    // Two finite numbers far outside int, infinity, not-a-number, and 2147483648, which is one
    // more than the largest 32-bit int.
    for (const auto& count : {nlohmann::json::parse("1e30"), nlohmann::json::parse("-1e30"), nlohmann::json(HUGE_VAL),
                              nlohmann::json(std::nan("")), nlohmann::json::parse("2147483648")}) {
        SCOPED_TRACE(count.dump());
        const nlohmann::json row{{"id", "c1"}, {"email", "a@b.nl"}, {"use_count", count}};
        EXPECT_THROW(row.get<UserContact>(), std::exception);
    }
    // The largest 32-bit int still decodes, so the limit itself is allowed.
    const nlohmann::json row{{"id", "c1"}, {"email", "a@b.nl"}, {"use_count", 2147483647}};
    EXPECT_EQ(row.get<UserContact>().useCount, 2147483647);
}
