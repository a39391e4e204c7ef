/*
 * Runs SecretServiceSessionStore against the Secret Service on the session bus, alone and beneath
 * a SessionManager with a BackgroundSessionStore in between. Fixture tests work under an item name
 * of their own, write through one store object and read back through another, or through libsecret
 * calls that go around the store. Two subclasses override the protected item calls to bring about
 * failures that a working daemon does not give on request. What the stores log gathers in one
 * LogLines, so a test can also check that nothing was logged.
 */
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "Platform/SecretServiceSessionStore.hpp"
#include "tests/support/TestRequirement.hpp"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

using namespace kavrel;

namespace {

// 1,700,000,000 seconds after the epoch is 2023-11-14T22:13:20Z, the createdAt that the raw JSON
// check below spells out; the two have to change together.
const Date secretServiceSessionStoreStart = Date{} + std::chrono::seconds(1'700'000'000);

// SECRET_SCHEMA_DONT_MATCH_NAME makes a lookup go by the service and account attributes alone, so
// it finds an item whatever schema name it was written under. The entry with the null name ends
// the attribute list.
const SecretSchema probeSchema = {
    "com.kavrey.test.Probe",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Two samples differ in their tokens only, so a mix-up shows as "access-a" against "access-b". The
// expiry lies 3600 seconds after the start date, so a clock standing at that date finds the
// session still valid.
AuthSession sampleSession(const std::string& tokens) {
    return AuthSession{"access-" + tokens, "refresh-" + tokens, 1'700'003'600,
                       AuthUser{"user-1", "ada@example.com", "sales", secretServiceSessionStoreStart}};
}

/// The log lines a store wrote.
struct LogLines {
    // Held for each append and each copy, because a store may log from another thread than the one
    // the test reads on.
    std::mutex lock;
    std::vector<std::pair<LogLevel, std::string>> lines;

    // The returned function keeps a pointer to this object, so the LogLines must stay in place and
    // outlive every store that was given the sink.
    SecretServiceSessionStore::Log sink() {
        return [this](LogLevel level, const std::string& line) {
            std::lock_guard guard(lock);
            lines.emplace_back(level, line);
        };
    }
    // Hands out a copy, which the caller can index without holding the lock.
    std::vector<std::pair<LogLevel, std::string>> all() {
        std::lock_guard guard(lock);
        return lines;
    }
};

/// The collection the running daemon offers: the user's default one when there is one, else
/// the session collection a fresh daemon always has.
std::string offeredCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // Besides freeing an error, this sets the pointer back to null, as GLib requires before the
    // same variable goes into another call.
    g_clear_error(&error);
    if (!service) return SECRET_COLLECTION_SESSION;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(service);
    // Null stands for a missing default alias as well as for a failed lookup; both fall back to
    // the session collection.
    if (!collection) return SECRET_COLLECTION_SESSION;
    g_object_unref(collection);
    return SECRET_COLLECTION_DEFAULT;
}

/// The raw text of an item, read past the store.
std::optional<std::string> rawItem(const std::string& service) {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(&probeSchema, nullptr, &error, "service", service.c_str(), "account",
                                              SecretServiceSessionStore::account, nullptr);
    g_clear_error(&error);
    // A missing item and a failed lookup both end here as nullopt, whereas an item that exists
    // with empty text comes back as an empty string.
    if (!text) return std::nullopt;
    std::string copy(text);
    // The text belongs to the caller and has to go back through libsecret's own free function,
    // hence the copy before it.
    secret_password_free(text);
    return copy;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test runs on.
void writeRawItem(const std::string& service, const std::string& collection, const std::string& value) {
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&probeSchema, collection.c_str(), "test", value.c_str(), nullptr, &error,
                                           "service", service.c_str(), "account", SecretServiceSessionStore::account,
                                           nullptr))
        << (error ? error->message : "");
}

/// A store whose delete always fails, as a locked or misbehaving keyring can.
class UndeletableStore final : public SecretServiceSessionStore {
public:
    using SecretServiceSessionStore::SecretServiceSessionStore;
    std::atomic<int> deleteAttempts{0};

protected:
    std::expected<void, Failure> deleteItem() override {
        ++deleteAttempts;
        // The flag is false here and true in UnreachableStore. With false the tests expect the
        // failed delete as the only log line; with true they expect a warning ahead of the
        // failures.
        return std::unexpected(Failure{"verwijderen geweigerd", false});
    }
};

/// A store that finds no Secret Service at all.
class UnreachableStore final : public SecretServiceSessionStore {
public:
    using SecretServiceSessionStore::SecretServiceSessionStore;

protected:
    // All three item calls fail with the same message, so the log lines expected of load, save and
    // clear differ only in the text the store puts around it.
    std::expected<std::optional<std::string>, Failure> lookupItem() override { return std::unexpected(gone()); }
    std::expected<void, Failure> storeItem(const std::string&) override { return std::unexpected(gone()); }
    std::expected<void, Failure> deleteItem() override { return std::unexpected(gone()); }

private:
    static Failure gone() { return Failure{"The name org.freedesktop.secrets was not provided", true}; }
};

class SecretServiceSessionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto reachable = SecretServiceSessionStore::probe();
        KAVREL_TEST_NEEDS(reachable.has_value(), "No Secret Service on the session bus ("
                                                     << (reachable ? std::string() : reachable.error())
                                                     << "); run through scripts/with-test-services.sh");
        static std::atomic<int> counter{0};
        // The process id keeps parallel test processes apart and the counter keeps tests within
        // one process apart: the second test in process 4321 gets a name ending in "test-4321-2".
        service = "com.kavrey.mac.session.test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        collection = offeredCollection();
    }
    void TearDown() override {
        // Googletest calls TearDown even when SetUp ended early. The name is then still empty and
        // there is nothing to remove.
        if (!service.empty()) {
            SecretServiceSessionStore(service, nullptr, collection).clear();
            SecretServiceSessionStore(service + ".mock", nullptr, collection).clear();
        }
    }

    // Builds a new store on each call, so a load after a save shows what the keyring holds and not
    // what an earlier object might remember.
    SecretServiceSessionStore makeStore(const std::string& name) { return SecretServiceSessionStore(name, log.sink(), collection); }

    std::string service;
    std::string collection;
    LogLines log;
};

}  // namespace

TEST_F(SecretServiceSessionStoreTest, AFirstLaunchFindsNothingAndLogsNothing) {
    auto store = makeStore(service);
    EXPECT_EQ(store.load(), std::nullopt);
    // Clearing an item that was never written counts as success and must not log either.
    store.clear();
    EXPECT_TRUE(log.all().empty());
}

TEST_F(SecretServiceSessionStoreTest, KeepsTheSessionAcrossStoresAndReplacesIt) {
    makeStore(service).save(sampleSession("a"));
    EXPECT_EQ(makeStore(service).load(), sampleSession("a"));
    makeStore(service).save(sampleSession("b"));
    EXPECT_EQ(makeStore(service).load(), sampleSession("b"));
    // Compares the exact stored text, including the order of the keys and the ".0" on expiresAt,
    // so a change in the stored format shows up here even when a round trip still works.
    EXPECT_EQ(rawItem(service),
              R"({"accessToken":"access-b","expiresAt":1700003600.0,"refreshToken":"refresh-b",)"
              R"("user":{"createdAt":"2023-11-14T22:13:20Z","email":"ada@example.com","id":"user-1","workProfile":"sales"}})");
    makeStore(service).clear();
    EXPECT_EQ(makeStore(service).load(), std::nullopt);
    EXPECT_EQ(rawItem(service), std::nullopt);
    EXPECT_TRUE(log.all().empty());
}

TEST_F(SecretServiceSessionStoreTest, AStoreThatAbandonedItsWaitsGivesUpEveryCallAtOnce) {
    makeStore(service).save(sampleSession("a"));
    // Giving up belongs to this one object: the fresh store in the last check still reads the
    // keyring normally.
    auto store = makeStore(service);
    store.abandonWaits();  // as at a quit that found the keyring waiting on a prompt
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_TRUE(log.all().empty());  // a read given up loses nothing
    store.save(sampleSession("b"));
    EXPECT_FALSE(log.all().empty());  // a write given up is logged
    EXPECT_EQ(makeStore(service).load(), sampleSession("a"));  // the stored session is untouched
}

TEST_F(SecretServiceSessionStoreTest, LiveAndMockSessionsAreSeparateItems) {
    makeStore(service).save(sampleSession("live"));
    // Looked up before the mock session is written, so a store that fell back to the live item
    // would be caught here.
    EXPECT_EQ(makeStore(service + ".mock").load(), std::nullopt);
    makeStore(service + ".mock").save(sampleSession("mock"));
    EXPECT_EQ(makeStore(service).load(), sampleSession("live"));
    EXPECT_EQ(makeStore(service + ".mock").load(), sampleSession("mock"));
}

TEST_F(SecretServiceSessionStoreTest, AnUnreadableItemGivesASignedOutStartAndStays) {
    // Well-formed JSON, but without a refresh token or user, so it fails as a session and not as
    // text.
    writeRawItem(service, collection, R"({"accessToken":"a","expiresAt":1})");
    EXPECT_EQ(makeStore(service).load(), std::nullopt);
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0], std::make_pair(LogLevel::error, std::string("keychain load: item aanwezig maar niet te decoderen")));
    EXPECT_EQ(rawItem(service), R"({"accessToken":"a","expiresAt":1})");
}

TEST_F(SecretServiceSessionStoreTest, AnItemThatCannotBeDeletedIsBlankedSoTheUserStaysSignedOut) {
    UndeletableStore store(service, log.sink(), collection);
    store.save(sampleSession("a"));
    store.clear();
    // One clear() asks for the delete twice, yet the log checked below holds a single line for it.
    EXPECT_EQ(store.deleteAttempts, 2);
    EXPECT_EQ(rawItem(service), "");
    // A blanked item reads as signed out without a complaint: the log is taken after this load and
    // still has only the line from the delete.
    EXPECT_EQ(makeStore(service).load(), std::nullopt);
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(LogLevel::error, std::string("keychain delete faalde: verwijderen geweigerd")));
}

// A plain TEST without the fixture, since the overrides answer in place of a daemon and none has
// to be running.
TEST(SecretServiceSessionStore, WithoutASecretServiceItWarnsOnceAndKeepsNothing) {
    LogLines log;
    UnreachableStore store("com.kavrey.mac.session.unreachable", log.sink());
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(sampleSession("a"));
    store.clear();
    const auto lines = log.all();
    // Three calls give four lines: load brings the one-time warning and its own failure, then save
    // and clear add one failure each.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].first, LogLevel::warn);
    EXPECT_NE(lines[0].second.find("de sessie leeft alleen in geheugen"), std::string::npos);
    EXPECT_EQ(lines[1].second, "keychain load faalde: The name org.freedesktop.secrets was not provided");
    EXPECT_EQ(lines[2].second, "keychain add faalde: The name org.freedesktop.secrets was not provided \u2014 "
                               "sessie leeft alleen in geheugen en overleeft de herstart niet");
    EXPECT_EQ(lines[3].second, "keychain delete faalde: The name org.freedesktop.secrets was not provided");
}

TEST_F(SecretServiceSessionStoreTest, TheSessionManagerSignsInAgainAfterARestartButNotAfterASignOut) {
    {
        // Each block acts as one run of the app. Its manager and store are gone before the next
        // block opens the same item, so the save or clear must have reached the keyring by then
        // for the next check to hold.
        auto store = std::make_shared<BackgroundSessionStore>(
            std::make_shared<SecretServiceSessionStore>(service, log.sink(), collection));
        SessionManager manager(store, std::make_shared<ManualClock>(secretServiceSessionStoreStart));
        EXPECT_FALSE(manager.state().isSignedIn());
        manager.install(sampleSession("a"));
    }
    {
        auto store = std::make_shared<BackgroundSessionStore>(
            std::make_shared<SecretServiceSessionStore>(service, log.sink(), collection));
        SessionManager manager(store, std::make_shared<ManualClock>(secretServiceSessionStoreStart));
        EXPECT_EQ(manager.session(), sampleSession("a"));
        manager.signOut();
    }
    auto store = std::make_shared<BackgroundSessionStore>(
        std::make_shared<SecretServiceSessionStore>(service, log.sink(), collection));
    SessionManager manager(store, std::make_shared<ManualClock>(secretServiceSessionStoreStart));
    EXPECT_FALSE(manager.state().isSignedIn());
    EXPECT_TRUE(log.all().empty());
}
