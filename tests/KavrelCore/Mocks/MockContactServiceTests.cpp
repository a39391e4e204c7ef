/*
 * Checks how the mock contact list counts use and orders its entries. Each test starts a new
 * service with its three demo contacts, records some recipients and reads the list again. The
 * expected positions depend on the use count first and on the order of storing when counts are
 * equal.
 */
#include "KavrelCore/Mocks/MockContactService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace kavrel;

namespace {

// Keeps the order of the list, so a single comparison covers both the sorting and the counts.
std::vector<std::pair<std::string, int>> idsAndCounts(const std::vector<UserContact>& contacts) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& contact : contacts) out.emplace_back(contact.id, contact.useCount);
    return out;
}

// 8-4-4-4-12 upper-case hexadecimal digits.
bool isUpperCaseUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each hyphen follows its group: 8, then 8 + 5 = 13, 18 and 23. The 32 digits and 4
        // hyphens make up the length of 36.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

}  // namespace

TEST(MockContactService, StartsWithThreeDemoContactsMostUsedFirst) {
    MockContactService service;
    const auto contacts = service.listContacts();
    ASSERT_TRUE(contacts);
    EXPECT_EQ(idsAndCounts(*contacts), (std::vector<std::pair<std::string, int>>{{"c1", 6}, {"c2", 3}, {"c3", 1}}));
    EXPECT_TRUE((*contacts)[0].name);
    EXPECT_TRUE((*contacts)[1].name);
    // The third contact has no name, so the list also covers an address that is known without one.
    EXPECT_FALSE((*contacts)[2].name);
    for (const auto& contact : *contacts) {
        EXPECT_NE(contact.email.find('@'), std::string::npos);
        // The cast is needed because `isupper` is undefined for negative values, which a plain
        // char can have.
        EXPECT_TRUE(std::none_of(contact.email.begin(), contact.email.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }));
    }
}

TEST(MockContactService, RecordUseCountsKnownAddressesAndAddsNewOnes) {
    MockContactService service;
    const auto c2 = service.listContacts()->at(1);
    std::string shouted = c2.email;
    for (auto& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // The first two entries are the same contact, once as stored and once in capitals with white
    // space around it. Its count goes from 3 to 3 + 1 + 1 = 5, which still leaves it behind the
    // first contact with 6.
    service.recordUse({{c2.email, std::nullopt}, {" " + shouted + "\n", "Andere Naam"}, {"Nieuw@Klant.example", "Nina"}});
    const auto contacts = *service.listContacts();
    ASSERT_EQ(contacts.size(), 4u);
    EXPECT_EQ(contacts[0].id, "c1");
    EXPECT_EQ(contacts[1].id, "c2");
    EXPECT_EQ(contacts[1].useCount, 5);
    // The other name sent along with the second entry does not replace the stored one.
    EXPECT_EQ(contacts[1].name, c2.name);
    EXPECT_EQ(contacts[2].id, "c3");  // stored before the newcomer, same count
    EXPECT_EQ(contacts[3].useCount, 1);
    EXPECT_EQ(contacts[3].email, "nieuw@klant.example");
    EXPECT_EQ(contacts[3].name, "Nina");
    EXPECT_TRUE(isUpperCaseUUID(contacts[3].id)) << contacts[3].id;

    service.recordUse({});
    // An empty list of recipients must change neither the counts nor the order.
    EXPECT_EQ(*service.listContacts(), contacts);
}

TEST(MockContactService, ARecipientTwiceInOneCallCountsTwice) {
    MockContactService service;
    service.recordUse({{"x@y.example", std::nullopt}, {"X@Y.example", std::nullopt}});
    const auto contacts = *service.listContacts();
    ASSERT_EQ(contacts.size(), 4u);
    // With a count of 2 the new contact sits between the second demo contact with 3 and the third
    // with 1.
    EXPECT_EQ(contacts[2].email, "x@y.example");
    EXPECT_EQ(contacts[2].useCount, 2);
    EXPECT_EQ(contacts[2].name, std::nullopt);
}
