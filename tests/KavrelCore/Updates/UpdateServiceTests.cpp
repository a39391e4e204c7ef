/*
 * Checks UpdateService over a scripted backend: the status it keeps when the policy can't be read,
 * and the release notes it counts as unseen. The backend returns whatever a test last assigned,
 * and a manual clock lets a mandatory date pass without waiting. The last seen version lives in
 * the store, so services made by one fixture share it. isUpdateRequired runs a check of its own,
 * so a test changes the backend first and then asks.
 */
#include "KavrelCore/Updates/UpdateService.hpp"

#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using Kind = UpdateStatus::Kind;

namespace {

const Date updateServiceStart = Date{} + std::chrono::seconds(1'750'000'000);

class ScriptedUpdateBackend final : public UpdateBackend {
public:
    // With nothing assigned the policy can't be read, while the notes are a valid empty list.
    std::expected<UpdatePolicy, APIError> policy = std::unexpected(APIError::http(404, std::nullopt, std::nullopt));
    std::expected<std::vector<ReleaseNote>, APIError> notes = std::vector<ReleaseNote>{};

    std::expected<UpdatePolicy, APIError> fetchPolicy() override { return policy; }
    std::expected<std::vector<ReleaseNote>, APIError> fetchReleaseNotes() override { return notes; }
};

ReleaseNote note(const char* version) {
    return ReleaseNote{version, std::nullopt, std::string("Versie ") + version, "- iets"};
}

std::vector<std::string> versions(const std::vector<ReleaseNote>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.version);
    return out;
}

class UpdateServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedUpdateBackend> backend = std::make_shared<ScriptedUpdateBackend>();
    std::shared_ptr<InMemoryKeyValueStore> store = std::make_shared<InMemoryKeyValueStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(updateServiceStart);

    // Each call builds a separate service over the same backend, store and clock, so a test can
    // play a newer version starting with what an older one stored.
    UpdateService make(std::string version) { return UpdateService(backend, store, std::move(version), clock); }
};

}  // namespace

TEST_F(UpdateServiceTest, AFailedFirstCheckIsUnknownAndDoesNotBlock) {
    auto service = make("1.0.0");
    EXPECT_EQ(service.checkForUpdates(), UpdateStatus::unknown());
    // Unknown must not count as required, or a failed first check would lock the user out.
    EXPECT_FALSE(service.isUpdateRequired());
    EXPECT_EQ(service.cachedStatus(), UpdateStatus::unknown());
}

TEST_F(UpdateServiceTest, ARequiredUpdateKeepsBlockingWhileThePolicyCannotBeRead) {
    auto service = make("1.0.0");
    const UpdatePolicy policy{"1.1.0", "1.2.0", std::nullopt, std::nullopt};
    backend->policy = policy;
    EXPECT_TRUE(service.isUpdateRequired());
    // No explicit check has run yet: the call above fetched the policy and filled the cached
    // status.
    EXPECT_EQ(service.cachedStatus(), UpdateStatus::updateRequired(policy));

    backend->policy = std::unexpected(APIError::http(404, std::nullopt, std::nullopt));
    // The failed read leaves the earlier status in force, so losing the policy doesn't lift a
    // required update.
    EXPECT_EQ(service.checkForUpdates(), UpdateStatus::updateRequired(policy));
    EXPECT_TRUE(service.isUpdateRequired());

    // A newly published policy takes effect at the next check.
    backend->policy = UpdatePolicy{"1.0.0", "1.2.0", std::nullopt, std::nullopt};
    EXPECT_FALSE(service.isUpdateRequired());
    EXPECT_EQ(service.cachedStatus().kind, Kind::updateAvailable);
}

TEST_F(UpdateServiceTest, TheMandatoryDateIsReadFromTheClock) {
    auto service = make("1.0.0");
    backend->policy = UpdatePolicy{"1.1.0", "1.1.0", std::nullopt, updateServiceStart + std::chrono::hours(1)};
    EXPECT_EQ(service.checkForUpdates().kind, Kind::updateAvailable);
    // 3600 seconds lands exactly on the mandatory date, which already counts as reached. The
    // policy is the same for both checks.
    clock->advance(3600);
    EXPECT_EQ(service.checkForUpdates().kind, Kind::updateRequired);
}

TEST_F(UpdateServiceTest, UnseenNotesAreNewerThanLastSeenAndNotNewerThanRunning) {
    backend->notes = std::vector<ReleaseNote>{note("1.5.0"), note("1.4.0"), note("1.3.0"), note("1.2.0")};
    store->setString("1.2.0", UpdateService::lastSeenReleaseKey);
    auto service = make("1.4.0");
    // 1.5.0 is newer than the running version and 1.2.0 is the last seen one itself, so both drop
    // out. releaseNotes returns the whole list.
    EXPECT_EQ(versions(service.unseenReleaseNotes()), (std::vector<std::string>{"1.4.0", "1.3.0"}));
    EXPECT_EQ(versions(service.releaseNotes()), (std::vector<std::string>{"1.5.0", "1.4.0", "1.3.0", "1.2.0"}));

    service.markReleaseNotesSeen();
    // The running version is stored, not that of the newest note. Had 1.5.0 been stored, its note
    // would not show up after the update played below.
    EXPECT_EQ(store->stringForKey(UpdateService::lastSeenReleaseKey), "1.4.0");
    EXPECT_TRUE(service.unseenReleaseNotes().empty());
    EXPECT_EQ(versions(make("1.5.0").unseenReleaseNotes()), (std::vector<std::string>{"1.5.0"}));
}

TEST_F(UpdateServiceTest, WithoutLastSeenEveryNoteUpToTheRunningVersionIsUnseen) {
    backend->notes = std::vector<ReleaseNote>{note("2.0.0"), note("1.0.0"), note("beta"), note("0.9")};
    // 2.0.0 is newer than the running version. The note beta has no number and compares as 0, so
    // it is left out as well.
    EXPECT_EQ(versions(make("1.0.0").unseenReleaseNotes()), (std::vector<std::string>{"1.0.0", "0.9"}));
}

TEST_F(UpdateServiceTest, UnreadableNotesAreAnEmptyList) {
    backend->notes = std::unexpected(APIError::timeout());
    auto service = make("1.0.0");
    // The error is not passed on, so a caller can't tell notes that failed to load from none at
    // all.
    EXPECT_TRUE(service.releaseNotes().empty());
    EXPECT_TRUE(service.unseenReleaseNotes().empty());
}

// A version as long as an answer may make it is compared whole, but what the service keeps of it
// (and hands every screen) is only as much as a screen's cut reads.
TEST_F(UpdateServiceTest, AVeryLongVersionIsComparedWholeAndKeptOnlyAsFarAsItIsShown) {
    auto service = make("1.0.0");
    // Greater than the running version only by its very last piece.
    std::string latest = "1";
    while (latest.size() < 4u << 20) latest += ".0";
    // Without this piece the text, about 4 MiB of zero pieces after the 1, would equal 1.0.0, so
    // comparing a shortened copy would find nothing newer.
    latest += ".1";
    // A character across the kept length is not split.
    std::string minimum = std::string(UpdatePolicy::keptVersionBytes - 1, '0') + "\xC3\xA9" + std::string(1000, '0');
    // The minimum is one piece that isn't an integer, so it compares as 0 and doesn't make the
    // update required.
    backend->policy = UpdatePolicy{minimum, latest, std::nullopt, std::nullopt};

    const UpdateStatus status = service.checkForUpdates();
    ASSERT_EQ(status.kind, Kind::updateAvailable);
    ASSERT_TRUE(status.policy);
    // Pairs each kept text with the full one it came from, the cached status included.
    for (const auto& [kept, whole] : {std::pair{status.policy->latestVersion, latest},
                                      std::pair{service.cachedStatus().policy->latestVersion, latest},
                                      std::pair{status.policy->minimumSupportedVersion, minimum}}) {
        EXPECT_LE(kept.size(), UpdatePolicy::keptVersionBytes);
        // What is kept must be a plain prefix, with no mark added where it was cut.
        EXPECT_EQ(whole.substr(0, kept.size()), kept);
    }
    // The two-byte character starts on the last byte that fits, so the cut falls one byte short;
    // keeping the full length would leave half a character, which is invalid UTF-8.
    EXPECT_EQ(status.policy->minimumSupportedVersion, std::string(UpdatePolicy::keptVersionBytes - 1, '0'));
    EXPECT_EQ(service.cachedStatus(), status);
}
