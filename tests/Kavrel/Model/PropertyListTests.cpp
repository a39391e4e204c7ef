/*
 * Feeds the property-list reader one literal document with an entry for each case, and then reads
 * the bundled list, whose version texts have to be real ones.
 */
#include "Kavrel/Model/PropertyList.hpp"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace kavrel;

TEST(PropertyList, ReadsTheTopLevelTextsOnly) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>SUPABASE_URL</key><string>https://a.example.com</string>
  <key>Empty</key><string></string>
  <key>Unfilled</key><string>$(SUPABASE_ANON_KEY)</string>
  <key>Escaped</key><string>a&amp;b</string>
  <key>Number</key><integer>3</integer>
  <key>Nested</key><dict><key>Inner</key><string>x</string></dict>
  <key>List</key><array><string>y</string></array>
  <key>After</key><string>z</string>
</dict></plist>)";
    const auto plist = PropertyList::parse(xml);
    EXPECT_EQ(plist.value("SUPABASE_URL"), "https://a.example.com");
    // raw gives the text as it stands, while value also turns an empty text and a $(...)
    // placeholder into nullopt.
    EXPECT_EQ(plist.raw("Empty"), "");
    EXPECT_EQ(plist.value("Empty"), std::nullopt);
    EXPECT_EQ(plist.raw("Unfilled"), "$(SUPABASE_ANON_KEY)");
    EXPECT_EQ(plist.value("Unfilled"), std::nullopt);
    EXPECT_EQ(plist.value("Escaped"), "a&b");
    EXPECT_EQ(plist.raw("Number"), std::nullopt);
    EXPECT_EQ(plist.raw("Inner"), std::nullopt);
    EXPECT_EQ(plist.raw("After"), "z");
    // Input that breaks off after a key yields no entry for that key, and parse still returns a
    // list that can be asked.
    EXPECT_EQ(PropertyList::parse("<plist><dict><key>a</key>").raw("a"), std::nullopt);
}

TEST(PropertyList, TheBundledListCarriesTheVersion) {
    const auto plist = PropertyList::bundled();
    ASSERT_TRUE(plist.raw("CFBundleShortVersionString").has_value());
    // A text still starting with $( would be a build variable that was not filled in.
    EXPECT_FALSE(plist.raw("CFBundleShortVersionString")->starts_with("$("));
    EXPECT_EQ(plist.raw("CFBundleVersion").value_or("").empty(), false);
}
