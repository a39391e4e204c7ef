/*
 * Runs the chunk store on a real temporary folder, fresh for each test, and checks both its
 * answers and the files it leaves behind. A chunk lives below the root in kavrel_chunks, then a
 * folder named after the encoded recording id, then "chunks", under its sequence number. Several
 * tests list the disk directly, because a stray temporary file or a wrong deletion would not show
 * in the store's own answers. The remaining cases cover odd file names, refused ids, failing file
 * system calls and parallel writers.
 */
#include "KavrelCore/Recording/ChunkStore.hpp"

#include "tests/KavrelCore/Recording/ChunkBytes.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace kavrel;
namespace fs = std::filesystem;
using test::bytes;

namespace {

// Permission bits only; the mask drops the file type, which st_mode also carries.
unsigned mode(const fs::path& path) {
    // Zeroed because the result of stat is not checked: a failed look then reads as mode 0, which
    // matches none of the expected modes.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The stream is a temporary, so the file is written and closed before the function returns.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Every path below `root`, for checks that nothing was written.
std::vector<fs::path> treeOf(const fs::path& root) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
    return paths;
}

class ChunkStoreTest : public ::testing::Test {
protected:
    // Declared first, since `root` is built from it and `store` from `root`; members are also
    // destroyed in reverse, so the folder outlives the store.
    test::TemporaryFolder folder;
    // A subfolder that does not exist yet, which lets a test see whether a call creates it.
    fs::path root = folder.path() / "data";
    ChunkStore store{root};
};

}  // namespace

TEST(ChunkStoreNames, SafeIdsAndFileNames) {
    // ids are escaped with the hex code of the character: '/' is 2F and ':' is 3A. Escaping does
    // not make an id acceptable; storing under "a/b" is still refused below.
    EXPECT_EQ(ChunkStore::safeRecordingId("a/b:c"), "a%2Fb%3Ac");
    EXPECT_EQ(ChunkStore::safeRecordingId("rec-42_x"), "rec-42_x");
    // Five digits are a minimum width and not a limit: 7 is padded, while 123456 keeps all its
    // digits.
    EXPECT_EQ(ChunkStore::filename(7), "00007.aac");
    EXPECT_EQ(ChunkStore::filename(12345), "12345.aac");
    EXPECT_EQ(ChunkStore::filename(123456), "123456.aac");
}

TEST_F(ChunkStoreTest, StoreCreatesTheLayoutPrivatelyAndReplacesEarlierContent) {
    const auto written = store.store("rec:1", 7, bytes("first"));
    ASSERT_TRUE(written.has_value());
    // The result is the number of bytes written, five for "first".
    EXPECT_EQ(*written, 5);
    const fs::path file = root / "kavrel_chunks" / "rec%3A1" / "chunks" / "00007.aac";
    EXPECT_EQ(store.chunkURL("rec:1", 7), file);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(root / "kavrel_chunks"), 0700u);
    EXPECT_EQ(mode(file.parent_path()), 0700u);

    EXPECT_EQ(store.store("rec:1", 7, bytes("second!")), 7);
    EXPECT_EQ(store.read("rec:1", 7), bytes("second!"));
    EXPECT_EQ(store.exists("rec:1", 7), ChunkStore::Presence::present);
    // No temporary file is left beside the chunk.
    EXPECT_EQ(treeOf(file.parent_path()).size(), 1u);
}

TEST_F(ChunkStoreTest, StoredSequencesReadsOnlyChunkNames) {
    ASSERT_TRUE(store.prepareDirectory("rec").has_value());
    const auto dir = *store.chunkDirectory("rec");
    for (const char* name : {"00010.aac", "00002.aac", "notes.txt", "abc.aac", ".aac", "00003.AAC", "00002.aac.tmp",
                             "7.aac", "00007.aac", "+5.aac", "-3.aac", "+-4.aac", "1 2.aac"}) {
        touch(dir / name);
    }
    // "-3.aac" is no sequence a recording can have.
    EXPECT_EQ(store.storedSequences("rec"), (std::vector<std::int64_t>{2, 5, 7, 7, 10}));
}

TEST_F(ChunkStoreTest, MissingFoldersAndFilesAreNoFailure) {
    EXPECT_TRUE(store.storedSequences("never").empty());
    // Listing an unknown recording must not create folders as a side effect.
    EXPECT_FALSE(fs::exists(root));
    store.remove("never", 3);
    store.removeAll("never");
    EXPECT_EQ(store.read("never", 1), std::nullopt);
    EXPECT_EQ(store.exists("never", 1), ChunkStore::Presence::absent);
    // With the root still missing there is no figure for free space; once a store has created it,
    // the check at the end of this test expects a positive one.
    EXPECT_EQ(store.availableDiskBytes(), std::nullopt);

    ASSERT_TRUE(store.store("rec", 1, bytes("a")).has_value());
    ASSERT_TRUE(store.store("rec", 2, bytes("b")).has_value());
    store.remove("rec", 1);
    EXPECT_EQ(store.storedSequences("rec"), (std::vector<std::int64_t>{2}));
    store.removeAll("rec");
    EXPECT_TRUE(store.storedSequences("rec").empty());
    EXPECT_FALSE(fs::exists(root / "kavrel_chunks" / "rec"));
    // Only the recording's own folder goes; the parent shared with other recordings stays.
    EXPECT_TRUE(fs::exists(root / "kavrel_chunks"));
    EXPECT_GT(store.availableDiskBytes().value_or(0), 0);
}

TEST_F(ChunkStoreTest, ALookTheFileSystemCannotMakeIsNeitherThereNorGone) {
    ASSERT_TRUE(store.store("rec", 1, bytes("a")).has_value());
    // A link to itself: every look through it fails, as an I/O error would.
    fs::create_symlink("00002.aac", *store.chunkDirectory("rec") / "00002.aac");
    EXPECT_EQ(store.exists("rec", 1), ChunkStore::Presence::present);
    // Following the link ends in a loop error, which differs from "no such file". Reporting it as
    // absent would tell a caller that a chunk is gone when nobody could look.
    EXPECT_EQ(store.exists("rec", 2), ChunkStore::Presence::unknown);
    EXPECT_EQ(store.exists("rec", 3), ChunkStore::Presence::absent);
    EXPECT_EQ(store.exists("other", 1), ChunkStore::Presence::absent);  // no folder on the way
}

TEST_F(ChunkStoreTest, IdsThatOnceSharedAFolderKeepTheirChunksApart) {
    // Replacing ':' with '_' would give both ids of a pair the same folder: "x::y" and "x_:y"
    // would each become "x__y".
    const std::vector<std::pair<std::string, std::string>> pairs{{"a:b", "a_b"}, {"rec:1:2", "rec_1_2"}, {"x::y", "x_:y"}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first + " / " + second);
        EXPECT_NE(store.chunkDirectory(first), store.chunkDirectory(second));
        ASSERT_TRUE(store.store(first, 1, bytes("one")).has_value());
        ASSERT_TRUE(store.store(second, 2, bytes("two")).has_value());
        // With a shared folder this would delete the first recording's chunk as well.
        store.removeAll(second);
        EXPECT_EQ(store.storedSequences(first), std::vector<std::int64_t>{1});
        EXPECT_EQ(store.read(first, 1), bytes("one"));
    }
}

TEST_F(ChunkStoreTest, UnsafeRecordingIdsAreRefusedAndTouchNothing) {
    ASSERT_TRUE(store.store("keep", 1, bytes("safe")).has_value());
    touch(folder.path() / "outside.aac");
    // Taken after the kept chunk and the outside file exist, so the comparison at the end notices
    // a deletion as well as a new file.
    const auto before = treeOf(folder.path());
    // 129 characters is one more than the longest accepted id; 128 is checked as accepted below.
    // The last id needs its explicit length to carry the NUL.
    for (const std::string& id : std::vector<std::string>{"", ".", "..", "../keep", "a/b", "/etc", "a b", ".hidden", "-rf", "a\\b",
                                 "caf\xc3\xa9", std::string(129, 'a'), std::string("a\0b", 3)}) {
        SCOPED_TRACE(id);
        const auto stored = store.store(id, 1, bytes("x"));
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error().code, ChunkStoreError::Code::invalidRecordingId);
        EXPECT_FALSE(store.prepareDirectory(id).has_value());
        EXPECT_EQ(store.chunkURL(id, 1), std::nullopt);
        EXPECT_TRUE(store.storedSequences(id).empty());
        // Neither removal has its result checked here, so a refusal shows only in the unchanged
        // tree.
        store.remove(id, 1);
        store.removeAll(id);
    }
    // "..", "." and friends removed nothing, not even beside the recording folders.
    EXPECT_EQ(treeOf(folder.path()), before);
    EXPECT_TRUE(store.store(std::string(128, 'a'), 1, bytes("x")).has_value());
}

TEST_F(ChunkStoreTest, AFailedWriteLeavesNoFile) {
    ASSERT_TRUE(store.prepareDirectory("rec").has_value());
    const auto dir = *store.chunkDirectory("rec");
    fs::remove(dir);
    touch(dir);  // "chunks" is now a file: the folder cannot be made
    const auto stored = store.store("rec", 1, bytes("x"));
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().code, ChunkStoreError::Code::fileSystem);
    EXPECT_FALSE(stored.error().message.empty());
    // The one entry is the blocking "chunks" file itself; a second would be a leftover of the
    // failed write.
    EXPECT_EQ(treeOf(dir.parent_path()).size(), 1u);
}

TEST_F(ChunkStoreTest, ConcurrentStoresAllLand) {
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) {
                // Each thread has its own range: thread 0 writes 1 to 10, thread 3 writes 31 to
                // 40. Threads of equal parity share a recording, so they may also race to create
                // its folder.
                const std::int64_t sequence = t * 10 + i + 1;
                EXPECT_TRUE(store.store(t % 2 ? "odd" : "even", sequence, bytes(std::to_string(sequence))).has_value());
            }
        });
    }
    // Destroying a jthread joins it, so all writes are finished before the chunks are counted.
    writers.clear();
    EXPECT_EQ(store.storedSequences("even").size() + store.storedSequences("odd").size(), 40u);
    // 15 comes from thread 1 at i = 4 (1 * 10 + 4 + 1), hence the "odd" recording.
    EXPECT_EQ(store.read("odd", 15), bytes("15"));
}
