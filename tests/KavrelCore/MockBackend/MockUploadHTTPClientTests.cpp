/*
 * Sends PUT requests to the mock storage client and checks the three results of each: the status
 * code, the sequence numbers the shared backend counts as held, and the files on disk. The client
 * takes the recording key and the sequence from the address, matches the key to a registered
 * recording, writes the chunk and counts it. Refused requests must leave neither a count nor a
 * folder. The last two tests cover the backend's delayed speaker mapping, which waits on the same
 * kind of manual clock.
 */
#include "KavrelCore/Mocks/MockUploadHTTPClient.hpp"

#include "Eventually.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace kavrel;

namespace {

// The storage folder is a subfolder that does not exist at first, so a test can tell whether the
// client created it.
class MockUploadHTTPClientTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<MockBackend> backend =
        std::make_shared<MockBackend>(clock, folder.path() / "mock_storage", clock);
    MockUploadHTTPClient client{backend};

    // Returns the status code, or -1 if the request gave no response at all. It also checks that
    // each response has an empty body.
    int put(const std::string& url, const Bytes& body = toBytes("chunk")) {
        HTTPRequest request;
        request.url = url;
        request.method = "PUT";
        request.body = body;
        const auto response = client.send(request);
        EXPECT_TRUE(response.has_value());
        if (!response) return -1;
        EXPECT_TRUE(response->body.empty());
        return response->statusCode;
    }

    // Uses find because a subscript would create the key, and a mere look would then register a
    // recording and spoil the checks for an empty state.
    std::set<std::int64_t> held(const std::string& key) {
        return backend->withState([&](MockBackend::State& state) {
            const auto found = state.uploadedChunks.find(key);
            return found == state.uploadedChunks.end() ? std::set<std::int64_t>{} : found->second;
        });
    }

    void registerKey(const std::string& key) {
        backend->withState([&](MockBackend::State& state) { state.uploadedChunks[key]; });
    }

    std::string fileContents(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

const std::string signedBase = "https://mock-storage.kavrey.invalid/upload/";
const std::string storageBase = "https://kavrey-mock.invalid/storage/v1/object/recordings/";

}  // namespace

TEST_F(MockUploadHTTPClientTest, RequestsOtherThanStorageAnswer404AndKeepNothing) {
    for (const std::string url : {"https://kavrey-mock.invalid/functions/v1/init-recording",
                                  "https://kavrey-mock.invalid/rest/v1/meetings?select=*",
                                  "https://kavrey-mock.invalid/rest/v1/rpc/get_recording_status",
                                  "https://kavrey-mock.invalid/auth/v1/token", "not an address"}) {
        EXPECT_EQ(put(url), 404) << url;
    }
    EXPECT_TRUE(backend->withState([](MockBackend::State& state) { return state.uploadedChunks.empty(); }));
    // The folder is made when something is stored, so none may appear after refused requests.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "mock_storage"));
}

TEST_F(MockUploadHTTPClientTest, UploadsAreKeptAsFilesByRecordingAndSequence) {
    registerKey("rec_mock_1_ABCDEF12");
    EXPECT_EQ(put(signedBase + "rec_mock_1_ABCDEF12/1", toBytes("first")), 200);
    // Storage accepts two address forms: key and number, or key, a `chunks` part and a file name.
    // Both lead to the same five-digit file names.
    EXPECT_EQ(put(storageBase + "rec_mock_1_ABCDEF12/chunks/00007.aac", toBytes("seventh")), 200);
    // Uploading a number again replaces the file and still answers 200, and the number is held
    // once.
    EXPECT_EQ(put(signedBase + "rec_mock_1_ABCDEF12/1", toBytes("first again")), 200);

    EXPECT_EQ(held("rec_mock_1_ABCDEF12"), (std::set<std::int64_t>{1, 7}));
    const auto recordingFolder = folder.path() / "mock_storage" / "rec_mock_1_ABCDEF12";
    EXPECT_EQ(fileContents(recordingFolder / "00001.aac"), "first again");
    EXPECT_EQ(fileContents(recordingFolder / "00007.aac"), "seventh");
    EXPECT_EQ(backend->storage().chunkFile("rec_mock_1_ABCDEF12", 7), recordingFolder / "00007.aac");
}

TEST_F(MockUploadHTTPClientTest, TheSequenceIsTheLastComponentWithoutItsSuffix) {
    // `.aac` is removed even when repeated, but `1.5` is refused. `%2B9` is decoded to `+9` first.
    // The largest 64-bit signed number is accepted, and a 20-digit one that overflows gives 400.
    const struct {
        std::string last;
        int status;
        std::int64_t sequence;
    } cases[] = {
        {"00007.aac", 200, 7},     {"12", 200, 12},    {"+8", 200, 8},          {"-3.aac", 200, -3},
        {"4.aac.aac", 200, 4},     {"abc.aac", 400, 0}, {".aac", 400, 0},        {"7x", 400, 0},
        {"%2B9", 200, 9},          {"1.5", 400, 0},     {"+-1", 400, 0},         {"99999999999999999999", 400, 0},
        {"9223372036854775807", 200, 9223372036854775807},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(put(signedBase + "rec_a/" + c.last), c.status) << c.last;
        if (c.status == 200) {
            EXPECT_TRUE(held("rec_a").contains(c.sequence)) << c.last;
        }
    }
    // Seven rows expect 200, each with a different number, so a refused row that left something
    // behind would raise this count.
    EXPECT_EQ(held("rec_a").size(), 7u);
    // On the storage host an address without both a key and a number gives 400, not the 404 used
    // for other requests.
    EXPECT_EQ(put("https://mock-storage.kavrey.invalid/"), 400);
    EXPECT_EQ(put("https://mock-storage.kavrey.invalid/5"), 400);
}

TEST_F(MockUploadHTTPClientTest, KeysWithSlashesAndColonsAreMatchedToTheRegisteredRecording) {
    registerKey("org/rec:1");
    // Both forms must reach the registered `org/rec:1`: the one with underscores and the
    // percent-encoded one, where %2F is the slash and %3A the colon.
    EXPECT_EQ(put(signedBase + "org_rec_1/3"), 200);
    EXPECT_EQ(put(storageBase + "org%2Frec%3A1/chunks/00004.aac"), 200);
    EXPECT_EQ(held("org/rec:1"), (std::set<std::int64_t>{3, 4}));
    EXPECT_FALSE(backend->withState([](MockBackend::State& state) { return state.uploadedChunks.contains("org_rec_1"); }));
    // The folder on disk carries the form with underscores, since the slash in the id would
    // otherwise split it into two folders.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "mock_storage" / "org_rec_1" / "00003.aac"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "mock_storage" / "org_rec_1" / "00004.aac"));

    // An unregistered key is kept under its own name.
    EXPECT_EQ(put(signedBase + "rec_new/1"), 200);
    EXPECT_EQ(held("rec_new"), (std::set<std::int64_t>{1}));
}

TEST_F(MockUploadHTTPClientTest, KeysThatCannotNameAFolderAreRefused) {
    // `%2E%2E` decodes to `..`, which would lead out of the storage folder. The others are a
    // leading dot, a zero byte, a space and a name of 129 characters. Decoding has to come before
    // the check for the encoded ones to be caught.
    for (const std::string& url : {signedBase + "%2E%2E/1", signedBase + ".hidden/1", storageBase + "%2E%2E/chunks/1.aac",
                                  signedBase + "a%00b/1", signedBase + "rec%20one/1",
                                  signedBase + std::string(129, 'a') + "/1"}) {
        EXPECT_EQ(put(url), 400) << url;
    }
    EXPECT_TRUE(backend->withState([](MockBackend::State& state) { return state.uploadedChunks.empty(); }));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "mock_storage"));
}

TEST_F(MockUploadHTTPClientTest, FailureSwitches) {
    // Sequence 3 fails twice and then works. The failed attempts store nothing, and the countdown
    // does not start again after a success.
    client.setFailuresPerSequence(3, 2);
    EXPECT_EQ(put(signedBase + "rec_a/3"), 500);
    EXPECT_EQ(put(signedBase + "rec_a/3"), 500);
    EXPECT_TRUE(held("rec_a").empty());
    EXPECT_EQ(put(signedBase + "rec_a/3"), 200);
    EXPECT_EQ(put(signedBase + "rec_a/3"), 200);

    client.setConflictSequences({5});
    // A conflict means that the server already has the chunk, so 5 counts as held despite the 409.
    // It answers the same on each attempt.
    EXPECT_EQ(put(signedBase + "rec_a/5"), 409);
    EXPECT_EQ(put(signedBase + "rec_a/5"), 409);
    EXPECT_EQ(held("rec_a"), (std::set<std::int64_t>{3, 5}));

    client.setAlwaysFail(true);
    EXPECT_EQ(put(signedBase + "rec_a/6"), 500);
    // The switch affects storage requests alone; an address outside storage still gets its 404.
    EXPECT_EQ(put("https://kavrey-mock.invalid/functions/v1/list-recording-chunks"), 404);
    client.setAlwaysFail(false);
    EXPECT_EQ(put(signedBase + "rec_a/6"), 200);
}

TEST_F(MockUploadHTTPClientTest, AChunkThatCannotBeWrittenIsNotCountedAsHeld) {
    // A plain file takes the folder's place, so the recording's folder can't be created. The
    // temporary stream closes at the end of the statement, before the upload.
    std::ofstream(folder.path() / "mock_storage") << "a file where the folder should be";
    EXPECT_EQ(put(signedBase + "rec_a/1"), 500);
    EXPECT_TRUE(held("rec_a").empty());
}

TEST_F(MockUploadHTTPClientTest, ChunkFilesArePrivate) {
    ASSERT_EQ(put(signedBase + "rec_a/1"), 200);
    const auto file = folder.path() / "mock_storage" / "rec_a" / "00001.aac";
    // The mask drops special bits such as set-group-id, which a system may add by itself. What
    // remains must be read and write for the owner on the file, and full access for the owner on
    // the folder.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(MockBackendMapping, SpeakerNamesArriveAfterTheDelayOnTheClock) {
    test::TemporaryFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto backend = std::make_shared<MockBackend>(clock, folder.path(), clock);
    // Two meetings are planted but one is mapped, so the second shows that the names go to the
    // requested meeting and nowhere else.
    backend->withState([](MockBackend::State& state) {
        state.mappingDelay = 2.5;
        state.meetings["rec_1"] = {"meeting-1", {}, std::nullopt};
        state.meetings["rec_2"] = {"meeting-2", {}, std::nullopt};
    });
    backend->completeMappingAfterDelay("meeting-1");
    // An unknown meeting waits like a known one, which is why two sleepers are expected, and it
    // changes nothing when its delay ends.
    backend->completeMappingAfterDelay("no-such-meeting");
    ASSERT_TRUE(clock->waitForSleepers(2));
    // The delay is read when the mapping starts.
    backend->withState([](MockBackend::State& state) { state.mappingDelay = 100; });

    // 2.4 seconds is short of the 2.5 read at the start, so nothing may have changed yet. The
    // later 0.1 completes it; a delay of 100 would still be waiting.
    clock->advance(2.4);
    const auto meeting = [&](const std::string& id) {
        // Returns a copy of the record, so the comparison works on a fixed picture while the
        // mapping thread may still write. `at` throws for an unknown id.
        return backend->withState([&](MockBackend::State& state) { return state.meetings.at(id); });
    };
    EXPECT_EQ(meeting("rec_1"), (MockBackend::MeetingRecord{"meeting-1", {}, std::nullopt}));
    clock->advance(0.1);
    ASSERT_TRUE(test::eventually([&] { return meeting("rec_1").status.has_value(); }));
    EXPECT_EQ(meeting("rec_1"),
              (MockBackend::MeetingRecord{"meeting-1", {"Sanne de Vries", "Joris Bakker"}, std::string("done")}));
    EXPECT_EQ(meeting("rec_2"), (MockBackend::MeetingRecord{"meeting-2", {}, std::nullopt}));
}

TEST(MockBackendMapping, ABackendWithAMappingStillWaitingEndsCleanly) {
    test::TemporaryFolder folder;
    auto clock = std::make_shared<ManualClock>();
    auto backend = std::make_shared<MockBackend>(clock, folder.path(), clock);
    backend->completeMappingAfterDelay("meeting-1");
    ASSERT_TRUE(clock->waitForSleepers(1));
    // The clock is not advanced, so the mapping's sleep can't run out by itself. Destroying the
    // backend has to end it, and no sleeper may be left on the clock.
    backend.reset();
    EXPECT_EQ(clock->sleeperCount(), 0);
}
