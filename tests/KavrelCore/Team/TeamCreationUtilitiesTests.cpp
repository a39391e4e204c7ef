/*
 * Checks the small text helpers behind team creation: telling personal from work addresses,
 * guessing an organisation name from a domain, and splitting pasted address lists. They are called
 * statically with fixed input, so the tests share no state and can run in any order.
 */
#include "KavrelCore/Team/EmailListParser.hpp"
#include "KavrelCore/Team/PersonalEmailDomains.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(PersonalEmailDomains, HoldsThirtyFourLowerCaseDomains) {
    const auto& domains = PersonalEmailDomains::domains();
    EXPECT_EQ(domains.size(), 34u);
    // Addresses are compared regardless of case, as GMAIL.com below shows, so the list has to stay
    // in one case to match.
    for (const auto& domain : domains) {
        for (const char c : domain) EXPECT_FALSE(c >= 'A' && c <= 'Z') << domain;
    }
}

TEST(PersonalEmailDomains, AddressesWithoutAUsableDomainCountAsPersonal) {
    EXPECT_TRUE(PersonalEmailDomains::isPersonalEmail(std::nullopt));
    EXPECT_TRUE(PersonalEmailDomains::isPersonalEmail("no-at-sign"));
    EXPECT_TRUE(PersonalEmailDomains::isPersonalEmail("someone@"));
    EXPECT_TRUE(PersonalEmailDomains::isPersonalEmail("Someone@GMAIL.com \t"));
    EXPECT_FALSE(PersonalEmailDomains::isPersonalEmail("someone@acme.nl"));
    // Sub-domains and look-alikes of a listed domain are work addresses.
    EXPECT_FALSE(PersonalEmailDomains::isPersonalEmail("someone@mail.gmail.com"));
    EXPECT_FALSE(PersonalEmailDomains::isPersonalEmail("someone@gmail.co"));
}

TEST(PersonalEmailDomains, DomainIsThePartAfterTheLastAt) {
    EXPECT_EQ(PersonalEmailDomains::emailDomain("a@b@Acme.NL "), "acme.nl");
    EXPECT_EQ(PersonalEmailDomains::emailDomain(std::nullopt), "");
    EXPECT_EQ(PersonalEmailDomains::emailDomain("plain"), "");
}

TEST(PersonalEmailDomains, GuessesANameFromTheFirstLabel) {
    EXPECT_EQ(PersonalEmailDomains::guessOrgName("one-two_three.example.nl"), "One Two Three");
    EXPECT_EQ(PersonalEmailDomains::guessOrgName("acme.co.uk"), "Acme");
    // Hyphens and underscores both separate words, and empty pieces vanish: "--acme__labs" leaves
    // acme and labs, which are capitalised and joined by one space.
    EXPECT_EQ(PersonalEmailDomains::guessOrgName("--acme__labs.nl"), "Acme Labs");
    EXPECT_EQ(PersonalEmailDomains::guessOrgName("ölfabriek.de"), "Ölfabriek");
    EXPECT_EQ(PersonalEmailDomains::guessOrgName(""), "");
    // The first label is empty here, so the input comes back unchanged instead of an empty name.
    EXPECT_EQ(PersonalEmailDomains::guessOrgName("..."), "...");
}

TEST(EmailListParser, SplitsAtSeparatorsAndDropsEmptyPieces) {
    EXPECT_EQ(EmailListParser::parse("a@x.nl, b@x.nl;c@x.nl\n\nD@X.nl\t ,;"),
              (std::vector<std::string>{"a@x.nl", "b@x.nl", "c@x.nl", "D@X.nl"}));
    EXPECT_TRUE(EmailListParser::parse(" \n,; ").empty());
    // A no-break space is white space too.
    EXPECT_EQ(EmailListParser::parse("a@x.nl\u00A0b@x.nl"), (std::vector<std::string>{"a@x.nl", "b@x.nl"}));
}
