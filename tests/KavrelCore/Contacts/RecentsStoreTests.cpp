/*
 * Saves names and addresses through a RecentsStore over an in-memory key-value store and checks
 * the lists it reads back. Where the stored form matters, the tests go around the store and read
 * or write the raw bytes under its keys.
 */
#include "KavrelCore/Contacts/RecentsStore.hpp"

#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavrel;
using Strings = std::vector<std::string>;

namespace {

class RecentsStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryKeyValueStore> kv = std::make_shared<InMemoryKeyValueStore>();
    RecentsStore store{kv};

    std::string stored(std::string_view key) const {
        const auto data = kv->dataForKey(key);
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
    void put(std::string_view key, std::string_view text) {
        kv->setData(std::vector<std::uint8_t>(text.begin(), text.end()), key);
    }
};

}  // namespace

TEST_F(RecentsStoreTest, SpeakersAreTrimmedOfBlanksAndDeduplicatedWithoutRegardToCase) {
    store.saveSpeakers({"Anna"});
    // The no-break space is trimmed, after which the name differs from "Anna" in case alone. The
    // later spelling replaces the earlier one.
    store.saveSpeakers({"anna\u00A0"});
    EXPECT_EQ(store.recentSpeakers(), (Strings{"anna"}));

    // Entries that are empty after trimming are dropped. The rest go in front one by one, so the
    // last of the call, "Anna\n", ends up first.
    store.saveSpeakers({"  Bram\t", "", " \u2003 ", "Anna\n"});
    // The line break stays, so "Anna\n" is a name of its own.
    EXPECT_EQ(store.recentSpeakers(), (Strings{"Anna\n", "Bram", "anna"}));
    EXPECT_EQ(stored(RecentsStore::speakersKey), R"(["Anna\n","Bram","anna"])");
}

TEST_F(RecentsStoreTest, RecipientsAreTrimmedAndLowerCased) {
    // Unlike a speaker's name, an address also loses its line break.
    store.saveRecipients({"  Anna@Example.NL\r\n"});
    store.saveRecipients({"ANNA@example.nl"});
    store.saveRecipients({"\u00C9lise@Example.nl"});
    EXPECT_EQ(store.recentRecipients(), (Strings{"\u00E9lise@example.nl", "anna@example.nl"}));
    EXPECT_EQ(store.recentSpeakers(), Strings{});
}

TEST_F(RecentsStoreTest, NewestFirstAndAtMostTwenty) {
    Strings names;
    // Of 1 to 25 the newest twenty stay, 25 down to 6.
    for (int i = 1; i <= 25; ++i) names.push_back("Naam " + std::to_string(i));
    store.saveSpeakers(names);
    const auto recent = store.recentSpeakers();
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front(), "Naam 25");
    EXPECT_EQ(recent.back(), "Naam 6");

    // "Naam 10" is among the twenty, so its new spelling takes its place at the front and the size
    // stays 20.
    store.saveSpeakers({"naam 10"});
    const auto moved = store.recentSpeakers();
    ASSERT_EQ(moved.size(), 20u);
    EXPECT_EQ(moved.front(), "naam 10");
    EXPECT_EQ(std::count(moved.begin(), moved.end(), "Naam 10"), 0);
}

TEST_F(RecentsStoreTest, UnreadableDataReadsEmptyAndIsReplacedByTheNextSave) {
    put(RecentsStore::speakersKey, R"(["a", 1])");
    put(RecentsStore::recipientsKey, "not json");
    EXPECT_EQ(store.recentSpeakers(), Strings{});
    EXPECT_EQ(store.recentRecipients(), Strings{});
    // Reading leaves the bad data as it was; the save below replaces it.
    EXPECT_EQ(stored(RecentsStore::speakersKey), R"(["a", 1])");

    store.saveSpeakers({"Bram"});
    EXPECT_EQ(stored(RecentsStore::speakersKey), R"(["Bram"])");
}

TEST_F(RecentsStoreTest, ClearRemovesBothLists) {
    store.saveSpeakers({"Anna"});
    store.saveRecipients({"a@b.nl"});
    store.clear();
    EXPECT_EQ(store.recentSpeakers(), Strings{});
    EXPECT_EQ(store.recentRecipients(), Strings{});
    // The keys themselves are gone, not just emptied.
    EXPECT_FALSE(kv->dataForKey(RecentsStore::speakersKey));
    EXPECT_FALSE(kv->dataForKey(RecentsStore::recipientsKey));
}
