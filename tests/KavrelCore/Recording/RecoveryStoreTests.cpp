/*
 * Checks that a recording's manifest survives being stored and read back, on disk and in memory.
 * Two builder functions supply a sparse and a full manifest. The tests pass them through save and
 * load, or write hand-made JSON straight into the store's file, and compare whole manifests by
 * equality. One active record is held apart from a set of kept ones: saving a different recording
 * moves the previous record to the kept set, while load and clear deal with the active record.
 * Damage to a required member costs the record; damage to the optional members tried here costs
 * just those.
 */
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/InMemoryRecoveryStore.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace kavrel;
namespace fs = std::filesystem;

namespace {

// Equals 2025-03-03T11:06:40Z, which the JSON texts below spell out, so a change here has to be
// made there too. It is a whole second because a save drops the fraction.
const Date startedAt = Date{} + std::chrono::seconds(1'741'000'000);

// Leaves everything but the id and the start at its default, so saving it shows what is written
// when nothing optional is set.
RecordingManifest minimalManifest() {
    RecordingManifest manifest;
    manifest.recordingId = "rec-1";
    manifest.startedAt = startedAt;
    return manifest;
}

// Gives optional members values that differ from their defaults, so that one lost between save and
// load breaks the equality check. A new manifest member needs a value here too, or its loss would
// go unnoticed.
RecordingManifest fullManifest() {
    auto manifest = minimalManifest();
    manifest.recordingSecret = "s3cret";
    manifest.stage = RecordingManifest::Stage::stopped;
    manifest.isPaused = true;
    manifest.pausedAt = startedAt + std::chrono::seconds(90);
    manifest.totalPausedMs = 1500.5;
    manifest.meetingName = "Weekstart";
    manifest.lastSequence = 12;
    manifest.elapsedSeconds = 600;
    manifest.userId = "user-1";
    manifest.review = ReviewDecisions{};
    manifest.review->speakers.prefillHost("Ann de Vries");
    manifest.review->speakers.addManual("Bob");
    // The count of 4 is more than the two names, so it cannot be derived from the list on loading
    // and must be stored itself.
    manifest.review->speakers.setManualCount(4);
    // One recipient has a name and one has none, so both forms pass through the JSON.
    manifest.review->share = ReviewDecisions::Share{{{"bob@example.com", "Bob"}, {"carol@example.com", std::nullopt}},
                                                    false, true, "Retro"};
    manifest.finalizeUnconfirmed = true;
    manifest.namesAwaitSignIn = true;
    manifest.savedAt = startedAt + std::chrono::seconds(700);
    manifest.endMayBeMissing = true;
    manifest.unreadableFinalizeStates = 2;
    manifest.refusalTold = true;
    manifest.silencedSequences = {2, 5};
    return manifest;
}

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected text.
std::string readFile(const fs::path& path) {
    std::ifstream input(path);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

// Replaces the previous content. The temporary stream closes at the end of the statement, so the
// text is in the file before the store reads it.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(FileRecoveryStore, SavesLoadsAndClears) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path() / "data");
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(fullManifest());
    EXPECT_EQ(store.load(), fullManifest());
    // Both manifests have the id "rec-1", so this overwrites the active record. The review, the
    // pause and the counts of the full one must not linger in it.
    store.save(minimalManifest());
    EXPECT_EQ(store.load(), minimalManifest());
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    // Clearing an already empty store must do no harm.
    store.clear();
    FileRecoveryStore again(folder.path() / "data");  // on an existing folder
    EXPECT_EQ(again.load(), std::nullopt);
}

TEST(FileRecoveryStore, WritesSortedKeysWithoutAbsentMembersPrivately) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path() / "data");
    store.save(minimalManifest());
    // The whole text is compared, so key order and number format count as well. Marks that are
    // false by default, such as finalizeUnconfirmed, are left out, while isPaused is written even
    // when false because a record without it does not load.
    EXPECT_EQ(readFile(store.fileURL()),
              R"({"isPaused":false,"recordingId":"rec-1","stage":"active","startedAt":"2025-03-03T11:06:40Z",)"
              R"("totalPausedMs":0.0,"version":1})");
    struct stat info {};
    ::stat(store.fileURL().c_str(), &info);
    // The mask strips the file type bits from the mode, leaving the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::stat((folder.path() / "data").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(FileRecoveryStore, UnreadableRecordsReadAsNone) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path());
    const auto base = nlohmann::json(fullManifest());
    // Writes around save, so the store meets text it would not produce itself. The text is added
    // to the failure message because many cases share this one expectation.
    const auto check = [&](const std::string& text, bool readable) {
        writeFile(store.fileURL(), text);
        EXPECT_EQ(store.load().has_value(), readable) << text;
    };
    check("not json", false);
    check("[]", false);
    // These members are required: with one of them erased from an otherwise complete record,
    // nothing is loaded.
    for (const char* key : {"version", "recordingId", "stage", "startedAt", "isPaused", "totalPausedMs"}) {
        auto json = base;
        json.erase(key);
        check(json.dump(), false);
    }
    auto badStage = base;
    // The full manifest is paused, yet that is told by isPaused; "paused" is no stage, and an
    // unknown stage makes the record unreadable.
    badStage["stage"] = "paused";
    check(badStage.dump(), false);
    auto badDate = base;
    badDate["startedAt"] = "yesterday";
    check(badDate.dump(), false);
    // Recording ids that could name a path are not taken up.
    for (const char* id : {"../../etc", "a/b", ""}) {
        auto json = base;
        json["recordingId"] = id;
        check(json.dump(), false);
    }
    // An explicit null in an optional member reads like an absent one, and an unknown key is
    // passed over.
    auto nulls = base;
    nulls["meetingName"] = nullptr;
    nulls["pausedAt"] = nullptr;
    nulls["extra"] = "ignored";
    check(nulls.dump(), true);
    // A mark of another type costs nothing but the mark.
    auto oddMark = base;
    oddMark["finalizeUnconfirmed"] = "yes";
    check(oddMark.dump(), true);
    EXPECT_FALSE(store.load()->finalizeUnconfirmed);
    // The neighbouring mark keeps its value, so the odd type is dealt with per member.
    EXPECT_TRUE(store.load()->namesAwaitSignIn);
    // So do hints that cannot be read: the stamp, the count.
    for (const auto& [key, value] : std::vector<std::pair<const char*, nlohmann::json>>{
             {"savedAt", "soon"}, {"savedAt", 12}, {"unreadableFinalizeStates", -3}, {"unreadableFinalizeStates", "2"}}) {
        auto odd = base;
        odd[key] = value;
        check(odd.dump(), true);
        // Comparing with the full manifest minus one member proves that nothing else was lost. A
        // count of -3 or the string "2" becomes 0, and a stamp given as the number 12 becomes
        // absent.
        auto expected = fullManifest();
        if (std::string(key) == "savedAt") expected.savedAt.reset();
        if (std::string(key) == "unreadableFinalizeStates") expected.unreadableFinalizeStates = 0;
        EXPECT_EQ(store.load(), expected) << key;
    }
    // A record written before the stamp and the counts existed reads as one without them.
    auto older = base;
    for (const char* key : {"savedAt", "endMayBeMissing", "unreadableFinalizeStates", "refusalTold"}) older.erase(key);
    check(older.dump(), true);
    EXPECT_FALSE(store.load()->savedAt);
    EXPECT_FALSE(store.load()->endMayBeMissing);
    EXPECT_EQ(store.load()->unreadableFinalizeStates, 0);
    EXPECT_FALSE(store.load()->refusalTold);
}

// The review is read as a whole or not at all: one bad speaker or recipient drops all of it, and
// the rest of the manifest stays as it was.
TEST(FileRecoveryStore, AReviewThatCannotBeReadCostsOnlyTheReview) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path());
    const auto base = nlohmann::json(fullManifest());
    auto withoutReview = fullManifest();
    withoutReview.review.reset();
    auto tooMany = nlohmann::json::array();
    // The bound is inclusive, so this makes one entry more than maxNames. The numbered names keep
    // them distinct, leaving the length as the one thing wrong with the list.
    for (int i = 0; i <= static_cast<int>(SpeakerListModel::maxNames); ++i) {
        tooMany.push_back({{"name", "Speaker " + std::to_string(i)}, {"isHost", false}, {"source", "manual"}});
    }
    // Each entry is a label and a value for the "review" key. The two share cases carry a valid,
    // empty speaker list, so it is the share alone that costs the review. The count of 33 lies one
    // above the highest manual count the speaker list accepts, 32.
    const std::vector<std::pair<const char*, nlohmann::json>> damaged{
        {"not an object", "speakers"},
        {"no speakers", nlohmann::json::object()},
        {"a speaker without a name", {{"speakers", {{{"isHost", false}, {"source", "manual"}}}}}},
        {"an empty name", {{"speakers", {{{"name", " "}, {"isHost", false}, {"source", "manual"}}}}}},
        {"a name twice", {{"speakers", {{{"name", "Bob"}, {"isHost", false}, {"source", "manual"}},
                                        {{"name", "BOB"}, {"isHost", false}, {"source", "manual"}}}}}},
        {"an unknown source", {{"speakers", {{{"name", "Bob"}, {"isHost", false}, {"source", "guess"}}}}}},
        {"two hosts", {{"speakers", {{{"name", "Ann"}, {"isHost", true}, {"source", "host"}},
                                     {{"name", "Bob"}, {"isHost", true}, {"source", "manual"}}}}}},
        {"more names than a list holds", {{"speakers", tooMany}}},
        {"a speaker count out of range", {{"speakers", nlohmann::json::array()}, {"manualSpeakerCount", 33}}},
        {"an address that is none", {{"speakers", nlohmann::json::array()},
                                     {"share", {{"recipients", {{{"email", "bob"}}}}, {"includeTranscription", true},
                                                {"attachmentWord", false}, {"meetingName", ""}}}}},
        {"a share without its options", {{"speakers", nlohmann::json::array()},
                                         {"share", {{"recipients", nlohmann::json::array()}}}}},
    };
    for (const auto& [name, review] : damaged) {
        // Names the damaged case in a failure message, since the expectation below is the same for
        // each of them.
        SCOPED_TRACE(name);
        auto json = base;
        json["review"] = review;
        writeFile(store.fileURL(), json.dump());
        // The recording itself is still there, to be reviewed again.
        EXPECT_EQ(store.load(), withoutReview);
    }
    // A record of the version before the review was kept reads as it did.
    auto older = base;
    older.erase("review");
    writeFile(store.fileURL(), older.dump());
    EXPECT_EQ(store.load(), withoutReview);
}

TEST(FileRecoveryStore, ReadsFractionalSecondsAndDropsThemOnWrite) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path());
    auto json = nlohmann::json(minimalManifest());
    json["startedAt"] = "2025-03-03T11:06:40.750Z";
    writeFile(store.fileURL(), json.dump());
    const auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    // Reading keeps the 750 milliseconds, so the loss seen further on comes from the write.
    EXPECT_EQ(loaded->startedAt, startedAt + std::chrono::milliseconds(750));
    store.save(*loaded);
    // The fraction is cut, not rounded: 40.750 seconds come back as 40, where rounding would have
    // given 41.
    EXPECT_EQ(store.load()->startedAt, startedAt);
}

TEST(FileRecoveryStore, RefusesToWriteAnUnsafeRecordingId) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path());
    store.save(minimalManifest());
    auto unsafe = minimalManifest();
    unsafe.recordingId = "../escape";
    // The refused save returns quietly and leaves the record already on disk as the active one.
    store.save(unsafe);
    EXPECT_EQ(store.load(), minimalManifest());
}

TEST(FileRecoveryStore, KeepsAnotherRecordingsRecordApartPrivatelyInsteadOfWritingOverIt) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path() / "data");
    auto older = fullManifest();
    older.recordingId = "rec-older";
    // An earlier start than the other recordings, which matters for the order in which kept
    // records are expected.
    older.startedAt = startedAt - std::chrono::hours(2);
    store.save(older);
    // The active record belongs to "rec-older", so it moves to the kept folder before "rec-1"
    // takes its place. The save of "rec-2" then does the same to "rec-1".
    store.save(fullManifest());
    auto newer = minimalManifest();
    newer.recordingId = "rec-2";
    store.save(newer);
    store.save(newer);  // the same recording again: written over, not kept twice
    EXPECT_EQ(store.load(), newer);
    // The older recording comes first, although by file name "rec-1.json" would sort before
    // "rec-older.json".
    EXPECT_EQ(store.kept(), (std::vector<RecordingManifest>{older, fullManifest()}));
    const auto keptFile = store.keptFolder() / "rec-1.json";
    struct stat info {};
    ASSERT_EQ(::stat(keptFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::stat(store.keptFolder().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Only its own recording's record goes; an id that is no id names no file.
    for (const char* unsafe : {"../active_recording", "..", "", "rec-1/../rec-older", ".rec-1"}) store.forget(unsafe);
    auto escaping = minimalManifest();
    escaping.recordingId = "../escape";
    store.keep(escaping);
    EXPECT_FALSE(fs::exists(store.keptFolder().parent_path() / "escape.json"));
    EXPECT_EQ(store.load(), newer);
    EXPECT_EQ(store.kept().size(), 2u);
    store.forget("rec-1");
    EXPECT_EQ(store.kept(), std::vector<RecordingManifest>{older});
    // A record kept again after being forgotten takes its place behind the older one.
    store.keep(fullManifest());
    EXPECT_EQ(store.kept(), (std::vector<RecordingManifest>{older, fullManifest()}));
    // Clearing ends the active record and leaves both kept ones alone; they go through forget.
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(store.kept().size(), 2u);
}

TEST(FileRecoveryStore, AKeptRecordThatCannotBeReadIsSetAsideAndTheOthersStillRead) {
    test::TemporaryFolder folder;
    FileRecoveryStore store(folder.path());
    store.keep(minimalManifest());
    fs::create_directories(store.keptFolder());
    writeFile(store.keptFolder() / "rec-broken.json", "{not json");
    // A record under another recording's name would be discarded under that name.
    auto other = minimalManifest();
    other.recordingId = "rec-other";
    // The content is valid and only the file name disagrees with the id inside, which is enough to
    // set it aside.
    writeFile(store.keptFolder() / "rec-misnamed.json", nlohmann::json(other).dump());
    writeFile(store.keptFolder() / "notes.txt", "left alone");
    // This call does the setting aside as well as the reading, so it has to come before the checks
    // on the folder.
    EXPECT_EQ(store.kept(), std::vector<RecordingManifest>{minimalManifest()});
    EXPECT_FALSE(fs::exists(store.keptFolder() / "rec-broken.json"));
    EXPECT_FALSE(fs::exists(store.keptFolder() / "rec-misnamed.json"));
    EXPECT_TRUE(fs::exists(store.keptFolder() / "notes.txt"));
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(store.keptFolder())) {
        // A set-aside file stays in the folder under a name containing ".corrupt-", so its content
        // is not lost. Two are expected: the broken one and the misnamed one.
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) ++setAside;
    }
    EXPECT_EQ(setAside, 2);
    // A second read gives the same answer, so the set-aside files are not taken for records.
    EXPECT_EQ(store.kept(), std::vector<RecordingManifest>{minimalManifest()});
}

// The in-memory store has to follow the same rules as the one on disk: saving "rec-2" over "rec-1"
// moves the latter to the kept records.
TEST(InMemoryRecoveryStore, KeepsOneRecord) {
    InMemoryRecoveryStore store;
    EXPECT_EQ(store.load(), std::nullopt);
    store.save(fullManifest());
    EXPECT_EQ(store.load(), fullManifest());
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    // Another recording's record is kept apart, never written over.
    auto other = minimalManifest();
    other.recordingId = "rec-2";
    store.save(fullManifest());
    store.save(other);
    EXPECT_EQ(store.kept(), std::vector<RecordingManifest>{fullManifest()});
    store.forget("rec-1");
    EXPECT_TRUE(store.kept().empty());
}
