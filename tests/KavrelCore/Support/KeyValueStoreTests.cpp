/*
 * Runs one contract against both key-value stores and then tests the file-backed store on its own.
 * The contract covers absent against empty or false values, removal, exact round trips and use
 * from several threads. The file tests work in a temporary folder and look at the disk directly:
 * JSON layout, modes, links, set-aside files and what a second store reads from the same path.
 * Failures are seen through the logger's counters, because the store keeps working in memory when
 * it cannot read or write its file.
 */
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Support/UserDefaultsStore.hpp"
#include "tests/support/TestRequirement.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace kavrel;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one scope. Declare it before any store that uses it, so the store is
// gone before the folder is deleted.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "kavrel-kv-XXXXXX").string();
        // mkdtemp fills in the X characters in place and creates the folder for its owner alone,
        // so it needs a writable buffer rather than a literal.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The overload with an error code keeps a failed clean-up from throwing out of a
        // destructor.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads in binary so the bytes compare exactly. A file that cannot be opened gives an empty
// string, so existence has to be checked separately.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const std::string& contents) {
    // The temporary stream is closed at the end of this statement, so the contents can be read as
    // soon as the function returns. Earlier contents are truncated.
    std::ofstream(file, std::ios::binary) << contents;
}

mode_t modeOf(const fs::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. stat
    // follows links, so for a link this is the mode of its target.
    return info.st_mode & 07777;
}

std::vector<std::uint8_t> allBytes() {
    std::vector<std::uint8_t> bytes;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

std::shared_ptr<CoreLogger> makeLogger() { return std::make_shared<CoreLogger>(std::make_shared<SystemClock>(), 100); }

// Both stores must honour the interface alike.
struct StoreKind {
    // Becomes the suffix of the generated test names, so it may hold only letters and digits.
    const char* name;
    std::function<std::unique_ptr<KeyValueStore>(const fs::path& folder)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

class KeyValueStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    // Must stay above the store: the store's initialiser uses the path, and members are destroyed
    // in reverse order, so the store goes first.
    TemporaryFolder folder;
    std::unique_ptr<KeyValueStore> store = GetParam().make(folder.path());
};

}  // namespace

// A setting has three states. A caller can tell "switched off" from "never chosen" only because
// the read returns an empty optional and not false for a missing key.
TEST_P(KeyValueStoreContract, BoolNeverWrittenIsAbsentNotFalse) {
    EXPECT_EQ(store->boolForKey("kavrey_tips_enabled"), std::nullopt);
    store->setBool(false, "kavrey_tips_enabled");
    EXPECT_EQ(store->boolForKey("kavrey_tips_enabled"), false);
    store->setBool(true, "kavrey_tips_enabled");
    EXPECT_EQ(store->boolForKey("kavrey_tips_enabled"), true);
    store->removeValue("kavrey_tips_enabled");
    EXPECT_EQ(store->boolForKey("kavrey_tips_enabled"), std::nullopt);
    store->removeValue("never-there");  // removing a missing key is harmless
}

// Tries all nine pairs of three ways to fill a key and three ways to clear it. Clearing through
// one type must also remove a value of another, so setData with nullopt deletes a stored string.
TEST_P(KeyValueStoreContract, SettingAbsentRemovesTheKeyWhateverItHeld) {
    const std::function<void(KeyValueStore&)> fills[] = {
        [](KeyValueStore& s) { s.setString("tekst", "k"); },
        [](KeyValueStore& s) { s.setData(std::vector<std::uint8_t>{1, 2}, "k"); },
        [](KeyValueStore& s) { s.setBool(true, "k"); },
    };
    const std::function<void(KeyValueStore&)> clears[] = {
        [](KeyValueStore& s) { s.setString(std::nullopt, "k"); },
        [](KeyValueStore& s) { s.setData(std::nullopt, "k"); },
        [](KeyValueStore& s) { s.removeValue("k"); },
    };
    for (const auto& fill : fills) {
        for (const auto& clear : clears) {
            fill(*store);
            clear(*store);
            EXPECT_EQ(store->stringForKey("k"), std::nullopt);
            EXPECT_EQ(store->dataForKey("k"), std::nullopt);
            EXPECT_EQ(store->boolForKey("k"), std::nullopt);
        }
    }
}

TEST_P(KeyValueStoreContract, ValuesReadBackAsWritten) {
    store->setData(allBytes(), "blob");
    store->setData(std::vector<std::uint8_t>{}, "empty");
    // The precomposed letter followed by a further combining accent shows that text is not
    // normalised, and the quotes and line break have to survive JSON escaping.
    store->setString("Zoë \u00E9\u0301 \"quoted\"\n", "text");
    store->setString("", "blank");
    EXPECT_EQ(store->dataForKey("blob"), allBytes());
    EXPECT_EQ(store->dataForKey("empty"), std::vector<std::uint8_t>{});  // empty, yet present
    EXPECT_EQ(store->stringForKey("text"), "Zoë \u00E9\u0301 \"quoted\"\n");
    EXPECT_EQ(store->stringForKey("blank"), "");
    store->setString("second", "text");
    EXPECT_EQ(store->stringForKey("text"), "second");
}

// Each thread has its own keys, which it must read back unchanged, while all four fight over
// "shared". The value of that key depends on the interleaving, so it is read but not compared.
TEST_P(KeyValueStoreContract, ConcurrentUseIsSafe) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
                store->setString(key, key);
                store->setBool(i % 2 == 0, "shared");
                EXPECT_EQ(store->stringForKey(key), key);
                (void)store->boolForKey("shared");
            }
        });
    }
    // Destroying the jthreads joins them, so the check below runs after every write.
    threads.clear();
    EXPECT_EQ(store->stringForKey("k3-9"), "k3-9");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, KeyValueStoreContract,
    ::testing::Values(
        StoreKind{"InMemory", [](const fs::path&) { return std::make_unique<InMemoryKeyValueStore>(); }},
        StoreKind{"UserDefaults",
                  [](const fs::path& folder) {
                      return std::make_unique<UserDefaultsStore>(folder / "prefs.json", makeLogger());
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InMemoryKeyValueStore, AReadOfAnotherTypeIsAbsent) {
    InMemoryKeyValueStore store;
    // The in-memory store does not convert between types. The second write replaces the bool under
    // the same key, after which the bool read is absent.
    store.setBool(true, "k");
    EXPECT_EQ(store.stringForKey("k"), std::nullopt);
    EXPECT_EQ(store.dataForKey("k"), std::nullopt);
    store.setString("t", "k");
    EXPECT_EQ(store.boolForKey("k"), std::nullopt);
    EXPECT_EQ(store.stringForKey("k"), "t");
}

TEST(UserDefaultsStore, ValuesSurviveANewStoreOnTheSameFile) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "prefs.json";
    {
        UserDefaultsStore store(file, makeLogger());
        store.setString("nl", "kavrel_app_language");
        store.setData(allBytes(), "kavrel_feature_flags_cache");
        store.setBool(false, "kavrel_open_at_login");
        store.setString("gone", "kavrel_last_user_id");
        store.removeValue("kavrel_last_user_id");
    }
    // The first store has been destroyed by now, so these values can come from the file alone.
    UserDefaultsStore reopened(file, makeLogger());
    EXPECT_EQ(reopened.stringForKey("kavrel_app_language"), "nl");
    EXPECT_EQ(reopened.dataForKey("kavrel_feature_flags_cache"), allBytes());
    EXPECT_EQ(reopened.boolForKey("kavrel_open_at_login"), false);
    EXPECT_EQ(reopened.stringForKey("kavrel_last_user_id"), std::nullopt);
    EXPECT_EQ(reopened.boolForKey("kavrel_live_indicator"), std::nullopt);

    const auto json = nlohmann::json::parse(readFile(file));
    // Pins the layout on disk: a bool is a plain JSON bool, and data is an object with a "base64"
    // member. The bytes 0, 1, 2 encode to "AAEC", the first four characters of the full sequence.
    EXPECT_EQ(json.at("kavrel_open_at_login"), false);
    EXPECT_EQ(json.at("kavrel_feature_flags_cache").at("base64").get<std::string>().substr(0, 4), "AAEC");
}

// Holds nest. While one is open, changes stay in memory where reads see them at once; the end of
// the outermost hold writes them to the file together.
TEST(UserDefaultsStore, ChangesUnderAWriteHoldAreReadAtOnceAndReachTheFileWhenTheLastHoldEnds) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "prefs.json";
    auto store = std::make_shared<UserDefaultsStore>(file, makeLogger());
    store->setString("before", "kavrel_app_language");
    const std::string beforeHold = readFile(file);
    {
        UserDefaultsStore::WriteHold outer(store);
        {
            UserDefaultsStore::WriteHold inner(store);
            store->setBool(true, "kavrel_open_at_login");
            // Written and removed again within the outer hold, so it must not appear in the file
            // at all; the comparison of the whole object below proves that.
            store->setString("pending", "kavrey:coachmark:first-recording:v1:u");
        }
        store->setString("nl", "kavrel_app_language");
        store->removeValue("kavrey:coachmark:first-recording:v1:u");
        EXPECT_EQ(store->stringForKey("kavrel_app_language"), "nl");
        EXPECT_EQ(store->boolForKey("kavrel_open_at_login"), true);
        EXPECT_EQ(readFile(file), beforeHold);  // the inner hold's end wrote nothing
    }
    const auto held = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(held, (nlohmann::json{{"kavrel_app_language", "nl"}, {"kavrel_open_at_login", true}}));
    // Without a hold, each change is written again at once; a hold with no change writes nothing.
    store->setBool(false, "kavrel_open_at_login");
    EXPECT_EQ(nlohmann::json::parse(readFile(file)).at("kavrel_open_at_login"), false);
    // With the file gone, even a rewrite of identical contents would be noticed, because it would
    // create the file again.
    fs::remove(file);
    { UserDefaultsStore::WriteHold idle(store); }
    EXPECT_FALSE(fs::exists(file));
}

TEST(UserDefaultsStore, WritesAPrivateFileAtomicallyIntoAPrivateFolder) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "config" / "Kavrey" / "prefs.json";
    UserDefaultsStore store(file, makeLogger());
    store.setString("v", "k");
    // The store creates both missing folder levels itself, and the outer one has to be as private
    // as the inner one.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(folder.path() / "config"), 0700u);

    // A file left readable by others is replaced, not rewritten in place.
    ::chmod(file.c_str(), 0644);
    const fs::path link = folder.path() / "old-contents";
    // The second name keeps the old file reachable. A rewrite in place would show "w" through the
    // link too; a new file moved over the old name leaves "v" there.
    fs::create_hard_link(file, link);
    store.setString("w", "k");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(nlohmann::json::parse(readFile(link)).at("k"), "v");
    EXPECT_EQ(nlohmann::json::parse(readFile(file)).at("k"), "w");

    int entries = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "prefs.json");  // no temporary file left behind
    }
    EXPECT_EQ(entries, 1);
}

TEST(UserDefaultsStore, ACorruptFileIsLoggedAndTheStoreStartsEmpty) {
    // A truncated object, valid JSON that is not an object (an array and a string), an empty file,
    // and bytes that are not text. The last one gives its length because a plain literal would end
    // at the leading zero byte.
    const std::vector<std::string> corrupt = {"{\"k\": \"v\"", "[1, 2]", "", "\"text\"",
                                              std::string("\x00\xFF garbage", 10)};
    for (const auto& contents : corrupt) {
        TemporaryFolder folder;
        const fs::path file = folder.path() / "prefs.json";
        writeFile(file, contents);
        const auto logger = makeLogger();
        UserDefaultsStore store(file, logger);
        EXPECT_EQ(store.stringForKey("k"), std::nullopt);
        // Asserts rather than expects, because the next line takes the first log entry and needs
        // one to exist.
        ASSERT_EQ(logger->counts().warns, 1) << contents;
        EXPECT_NE(logger->allEntries().front().message.find(file.string()), std::string::npos);

        // The first write after the failed load must produce a sound file, which a second store
        // then reads.
        store.setBool(true, "after");
        UserDefaultsStore reopened(file, makeLogger());
        EXPECT_EQ(reopened.boolForKey("after"), true);

        // The corrupt file was set aside, not overwritten by that write.
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("prefs.corrupt-")) aside.push_back(entry.path());
        }
        // Exactly one copy with the original bytes, so the user's data can still be recovered by
        // hand.
        ASSERT_EQ(aside.size(), 1u) << contents;
        EXPECT_EQ(readFile(aside[0]), contents);
        EXPECT_EQ(aside[0].extension(), ".json");
    }
}

TEST(UserDefaultsStore, ItsFolderIsTheUsersAloneAndIsNeverReachedThroughSomeoneElsesLink) {
    // A loose folder of ours is tightened before the first write.
    {
        TemporaryFolder folder;
        const fs::path config = folder.path() / "Kavrey";
        fs::create_directories(config);
        ::chmod(config.c_str(), 0777);
        UserDefaultsStore store(config / "prefs.json", makeLogger());
        store.setString("ann@example.com", "recent");
        // The folder began at 0777, so the store has to change the mode of a folder it did not
        // create.
        EXPECT_EQ(modeOf(config), 0700u);
        EXPECT_EQ(modeOf(config / "prefs.json"), 0600u);
    }
    // A file that is a link is neither read nor written through.
    {
        TemporaryFolder folder;
        const fs::path config = folder.path() / "Kavrey";
        fs::create_directories(config);
        std::ofstream(folder.path() / "planted.json") << R"({"recent":"mallory@example.com"})";
        fs::create_symlink(folder.path() / "planted.json", config / "prefs.json");
        UserDefaultsStore store(config / "prefs.json", makeLogger());
        EXPECT_EQ(store.stringForKey("recent"), std::nullopt);
        store.setString("ann@example.com", "recent");
        EXPECT_EQ(readFile(folder.path() / "planted.json"), R"({"recent":"mallory@example.com"})");
        // The write replaced the link itself with a regular file, which is why the link's target
        // kept its contents.
        EXPECT_FALSE(fs::is_symlink(config / "prefs.json"));
    }
    // Placed after the two cases above so that they are checked for every user; giving a folder
    // away with chown takes root.
    KAVREL_TEST_NEEDS(::geteuid() == 0, "a folder of another user needs root");
    // The config folder linked to a folder of another user: refused, nothing read or written.
    {
        TemporaryFolder folder;
        const fs::path shared = folder.path() / "shared";
        fs::create_directories(shared);
        ::chmod(shared.c_str(), 0777);
        std::ofstream(shared / "prefs.json") << R"({"recent":"mallory@example.com"})";
        // The path now leads through a link into a folder with another owner, and that ownership
        // is what the store has to refuse.
        ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        fs::create_directory_symlink(shared, folder.path() / "Kavrey");
        const auto logger = makeLogger();
        UserDefaultsStore store(folder.path() / "Kavrey" / "prefs.json", logger);
        EXPECT_EQ(store.stringForKey("recent"), std::nullopt);
        store.setString("ann@example.com", "recent");
        EXPECT_EQ(store.stringForKey("recent"), "ann@example.com");  // this run only
        EXPECT_EQ(readFile(shared / "prefs.json"), R"({"recent":"mallory@example.com"})");
        // An unchanged mode shows that the store did not tighten a folder that is not its own,
        // unlike the loose folder in the first case.
        EXPECT_EQ(modeOf(shared), 0777u);
        // The refused load and the refused write together leave one error in the log.
        EXPECT_EQ(logger->counts().errors, 1);
    }
}

// The file is written by hand to hold values the setters would not produce. Reading a bool is
// lenient: "YES" and "1" are true, "no" is false, and a stored object gives false. Strings and
// data are strict: another type or undecodable base64 reads as absent.
TEST(UserDefaultsStore, ReadsOfAnotherTypeFollowTheStoresOwnConversion) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "prefs.json";
    writeFile(file, R"({"yes":"YES","one":"1","no":"no","flag":true,"blob":{"base64":"AAE="},
                       "badBlob":{"base64":"not base64"},"number":3})");
    UserDefaultsStore store(file, makeLogger());
    EXPECT_EQ(store.boolForKey("yes"), true);
    EXPECT_EQ(store.boolForKey("one"), true);
    EXPECT_EQ(store.boolForKey("no"), false);
    EXPECT_EQ(store.boolForKey("blob"), false);  // something is stored, so not absent
    EXPECT_EQ(store.stringForKey("flag"), std::nullopt);
    EXPECT_EQ(store.dataForKey("yes"), std::nullopt);
    EXPECT_EQ(store.stringForKey("blob"), std::nullopt);
    // "AAE=" is two bytes, 0 and 1; the padding stands for the missing third.
    EXPECT_EQ(store.dataForKey("blob"), (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(store.dataForKey("badBlob"), std::nullopt);
    EXPECT_EQ(store.stringForKey("number"), std::nullopt);
}

TEST(UserDefaultsStore, AFailedWriteIsLoggedAndTheValueKeptForThisRun) {
    TemporaryFolder folder;
    // A regular file stands where the folder should be, so creating the folder fails even for
    // root, which a permission bit would not ensure.
    writeFile(folder.path() / "not-a-folder", "x");
    const auto logger = makeLogger();
    UserDefaultsStore store(folder.path() / "not-a-folder" / "prefs.json", logger);
    store.setString("v", "k");
    EXPECT_EQ(store.stringForKey("k"), "v");
    EXPECT_EQ(logger->counts().errors, 1);
}

// Four threads write 15 keys each, and all 60 must be on disk afterwards. If an older snapshot
// could land after a newer one, the last file would lack some keys even though memory had them
// all.
TEST(UserDefaultsStore, ConcurrentWritersLoseNothingOnDisk) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "prefs.json";
    {
        UserDefaultsStore store(file, makeLogger());
        // Declared after the store, so the threads are joined before the store they refer to is
        // destroyed.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 15; ++i) store.setString("v", "k" + std::to_string(t) + "-" + std::to_string(i));
            });
        }
    }
    UserDefaultsStore reopened(file, makeLogger());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(reopened.stringForKey("k" + std::to_string(t) + "-" + std::to_string(i)), "v");
        }
    }
}
