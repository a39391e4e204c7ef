/*
 * Checks how TemplateRecentsStore counts uses, ranks them and lets them expire, with an in-memory
 * store and a hand-driven clock. trackUse() writes JSON under one key, and recents() reads it back
 * and matches it with the templates still available. Tests look both at the raw stored text and at
 * the ranked result, because expired entries can be in the first but not in the second. The last
 * test passes the ranking on to TemplateChooserSections.
 */
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Templates/TemplateChooserSections.hpp"
#include "KavrelCore/Templates/TemplateRecentsStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;

namespace {

// In seconds, the unit in which the clock is advanced.
constexpr double day = 86'400;

class TemplateRecentsStoreTest : public testing::Test {
protected:
    std::shared_ptr<InMemoryKeyValueStore> store = std::make_shared<InMemoryKeyValueStore>();
    // This start is 2025-03-04T09:15:00Z, the time seen in the stored JSON below.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(
        Date{} + std::chrono::seconds(1'741'079'700), ManualClock::SleepMode::advancesTime);
    // Must stay below store and clock: members are initialised in declaration order, and this one
    // takes both.
    TemplateRecentsStore recents{store, clock};

    static PromptTemplate named(std::string id, std::optional<TemplateGenerationStatus> status = std::nullopt) {
        PromptTemplate item;
        item.id = std::move(id);
        item.scope = TemplateScope::organization;
        item.generationStatus = status;
        return item;
    }

    std::string stored() const {
        const auto data = store->dataForKey(TemplateRecentsStore::storageKey);
        // The marker tells an absent key apart from a stored empty list.
        return data ? std::string(data->begin(), data->end()) : std::string("<none>");
    }

    // The clock stands still between the calls, so the count rises while the last use stays the
    // same.
    void use(const std::string& id, int times) {
        for (int i = 0; i < times; ++i) recents.trackUse(id);
    }

    static std::vector<std::string> ids(const std::vector<PromptTemplate>& templates) {
        std::vector<std::string> out;
        for (const auto& item : templates) out.push_back(item.id);
        return out;
    }
};

}  // namespace

TEST_F(TemplateRecentsStoreTest, StoresEntriesAsSortedKeyJSON) {
    recents.trackUse("t1");
    EXPECT_EQ(stored(), R"([{"count":1,"id":"t1","lastUsed":"2025-03-04T09:15:00Z"}])");
    clock->advance(60);
    // A repeated use updates the existing entry, count 2 and time 09:16, instead of adding a
    // second one.
    recents.trackUse("t1");
    recents.trackUse("t2");
    EXPECT_EQ(stored(), R"([{"count":2,"id":"t1","lastUsed":"2025-03-04T09:16:00Z"},)"
                        R"({"count":1,"id":"t2","lastUsed":"2025-03-04T09:16:00Z"}])");
}

TEST_F(TemplateRecentsStoreTest, AbsentOrEmptyIdWritesNothing) {
    recents.trackUse(std::nullopt);
    recents.trackUse("");
    EXPECT_EQ(stored(), "<none>");
}

TEST_F(TemplateRecentsStoreTest, RanksByCountThenByLastUse) {
    use("often", 3);
    clock->advance(10 * day);
    use("twiceEarlier", 2);
    clock->advance(60);
    use("twiceLater", 2);
    use("once", 1);
    // Listed in a different order from the expected result, so the ranking cannot come from the
    // input. "often" wins on count despite being the oldest; time decides only between the two
    // with equal counts.
    const std::vector<PromptTemplate> available{named("once"), named("twiceEarlier"), named("often"), named("twiceLater")};
    EXPECT_EQ(ids(recents.recents(available, TemplateRecentsStore::maxVisible)),
              (std::vector<std::string>{"often", "twiceLater", "twiceEarlier", "once"}));
    EXPECT_EQ(ids(recents.recents(available, 2)), (std::vector<std::string>{"often", "twiceLater"}));
    EXPECT_TRUE(recents.recents(available, 0).empty());
}

TEST_F(TemplateRecentsStoreTest, EntriesExpireAfterNinetyDays) {
    recents.trackUse("old");
    clock->advance(1);
    recents.trackUse("kept");
    clock->advance(TemplateRecentsStore::maxAge);  // "kept" is exactly 90 days old, "old" a second more
    const std::vector<PromptTemplate> available{named("old"), named("kept"), named("other")};
    EXPECT_EQ(ids(recents.recents(available, 5)), std::vector<std::string>{"kept"});
    EXPECT_NE(stored().find("\"old\""), std::string::npos);  // still stored until the next use
    // Reading only filters; it is this write that removes expired entries from storage.
    recents.trackUse("other");
    EXPECT_EQ(stored().find("\"old\""), std::string::npos);
    EXPECT_EQ(ids(recents.recents(available, 5)), (std::vector<std::string>{"other", "kept"}));
}

TEST_F(TemplateRecentsStoreTest, UnreadableDataCountsAsNoEntries) {
    // One unreadable date makes the whole list count as empty, and the next use overwrites it.
    const std::string broken = R"([{"count":4,"id":"t1","lastUsed":"4 maart"}])";
    store->setData(std::vector<std::uint8_t>(broken.begin(), broken.end()), TemplateRecentsStore::storageKey);
    EXPECT_TRUE(recents.recents({named("t1")}, 5).empty());
    recents.trackUse("t2");
    EXPECT_EQ(stored(), R"([{"count":1,"id":"t2","lastUsed":"2025-03-04T09:15:00Z"}])");
}

TEST_F(TemplateRecentsStoreTest, GoneTemplatesTakeNoPlace) {
    use("gone", 5);
    use("a", 2);
    use("b", 1);
    // With a limit of two, "gone" would take a place if the limit were applied before unavailable
    // templates are dropped.
    EXPECT_EQ(ids(recents.recents({named("b"), named("a")}, 2)), (std::vector<std::string>{"a", "b"}));
    recents.clear();
    EXPECT_EQ(stored(), "<none>");
    EXPECT_TRUE(recents.recents({named("a")}, 5).empty());
}

TEST_F(TemplateRecentsStoreTest, ChooserShowsUsableRecentsButTheSelection) {
    for (const auto& id : {"a", "b", "c", "d", "e"}) use(id, 1);
    // Nine uses would rank it first, but its pending status keeps it out of both lists. The
    // selected "a" is left out of the recents only.
    use("pending", 9);
    const std::vector<PromptTemplate> templates{named("a"), named("b"), named("c"), named("d"), named("e"),
                                                named("pending", TemplateGenerationStatus::pending)};
    const auto found = recents.recents(templates, TemplateRecentsStore::maxVisible);
    const auto sections = TemplateChooserSections::build(templates, found, std::string("a"));
    EXPECT_EQ(ids(sections.recents), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(ids(sections.organization), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}
