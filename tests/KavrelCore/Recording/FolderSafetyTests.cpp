#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include "tests/KavrelCore/Recording/ChunkBytes.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrel;
namespace fs = std::filesystem;
using test::bytes;

namespace {

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

std::string contents(const fs::path& file) {
    std::ifstream input(file);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

class FolderSafetyTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    fs::path root = folder.path() / "data";
    fs::path elsewhere = folder.path() / "elsewhere";
    ChunkStore store{root};

    void SetUp() override { fs::create_directories(elsewhere); }
};

RecordingManifest record(std::string id) {
    RecordingManifest manifest;
    manifest.version = 1;
    manifest.recordingId = std::move(id);
    manifest.stage = RecordingManifest::Stage::active;
    manifest.startedAt = Date{} + std::chrono::seconds(1'741'000'000);
    return manifest;
}

}  // namespace

TEST_F(FolderSafetyTest, LooseFoldersOfOursAreTightenedAndUsed) {
    fs::create_directories(root / "kavrel_chunks" / "rec" / "chunks");
    for (const auto& loose : {root, root / "kavrel_chunks", root / "kavrel_chunks" / "rec", root / "kavrel_chunks" / "rec" / "chunks"}) {
        ::chmod(loose.c_str(), 0777);
    }
    ASSERT_TRUE(store.store("rec", 1, bytes("a")).has_value());
    for (const auto& tightened : {root, root / "kavrel_chunks", root / "kavrel_chunks" / "rec", root / "kavrel_chunks" / "rec" / "chunks"}) {
        EXPECT_EQ(modeOf(tightened), 0700u) << tightened;
    }
}

TEST_F(FolderSafetyTest, AFolderThatIsALinkIsNeitherWrittenReadNorEmptied) {
    struct Case {
        const char* name;
        fs::path link;  // relative to the root
    };
    for (const Case& c : {Case{"chunk folders", "kavrel_chunks"}, Case{"recording folder", "kavrel_chunks/rec"},
                          Case{"chunks", "kavrel_chunks/rec/chunks"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::remove_all(elsewhere);
        // What the link leads to already looks like a recording with one chunk.
        const fs::path target = elsewhere / "planted";
        fs::create_directories(target / "rec" / "chunks" / "chunks");
        for (const auto& planted : {target / "rec" / "chunks" / "chunks" / "00001.aac", target / "rec" / "chunks" / "00001.aac",
                                    target / "chunks" / "00001.aac", target / "00001.aac"}) {
            fs::create_directories(planted.parent_path());
            std::ofstream(planted) << "theirs";
        }
        fs::create_directories((root / c.link).parent_path());
        fs::create_directory_symlink(target, root / c.link);
        ::chmod(target.c_str(), 0777);

        const auto stored = store.store("rec", 2, bytes("mine"));
        ASSERT_FALSE(stored.has_value());
        EXPECT_EQ(stored.error().code, ChunkStoreError::Code::fileSystem);
        EXPECT_NE(stored.error().message.find("symbolic link"), std::string::npos) << stored.error().message;
        EXPECT_FALSE(store.prepareDirectory("rec").has_value());
        EXPECT_EQ(store.read("rec", 1), std::nullopt);
        EXPECT_TRUE(store.storedSequences("rec").empty());
        store.remove("rec", 1);
        store.removeAll("rec");

        // Nothing there was changed or deleted, the link included.
        EXPECT_TRUE(fs::is_symlink(root / c.link));
        EXPECT_EQ(modeOf(target), 0777u);
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(contents(entry.path()), "theirs") << entry.path();
            }
        }
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(elsewhere), fs::recursive_directory_iterator()), 9);
        const auto problems = store.checkFolders();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("symbolic link"), std::string::npos) << problems[0];
    }
}

TEST_F(FolderSafetyTest, ChunkFilesAreReadOnlyWhenTheyAreRegularFilesOfTheirOwn) {
    ASSERT_TRUE(store.prepareDirectory("rec").has_value());
    const auto chunks = *store.chunkDirectory("rec");
    std::ofstream(elsewhere / "secret") << "private key";
    fs::create_symlink(elsewhere / "secret", chunks / "00001.aac");
    ASSERT_EQ(::mkfifo((chunks / "00002.aac").c_str(), 0600), 0);
    fs::create_directory(chunks / "00003.aac");

    EXPECT_EQ(store.read("rec", 1), std::nullopt);
    EXPECT_EQ(store.read("rec", 2), std::nullopt);  // returns at once: no writer is needed
    EXPECT_EQ(store.read("rec", 3), std::nullopt);
    // Writing replaces the link itself, never the file it leads to.
    ASSERT_TRUE(store.store("rec", 1, bytes("audio")).has_value());
    EXPECT_EQ(store.read("rec", 1), bytes("audio"));
    EXPECT_EQ(contents(elsewhere / "secret"), "private key");
}

TEST_F(FolderSafetyTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
    ASSERT_TRUE(store.store("rec", 1, bytes("a")).has_value());
    const auto recording = root / "kavrel_chunks" / ChunkStore::safeRecordingId("rec");
    ASSERT_EQ(::chown(recording.c_str(), 65534, 65534), 0);
    ::chmod(recording.c_str(), 0777);

    const auto stored = store.store("rec", 2, bytes("b"));
    ASSERT_FALSE(stored.has_value());
    EXPECT_NE(stored.error().message.find("another user"), std::string::npos) << stored.error().message;
    store.removeAll("rec");
    EXPECT_TRUE(fs::exists(recording / "chunks" / "00001.aac"));
    EXPECT_EQ(modeOf(recording), 0777u);
    const auto problems = store.checkFolders();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("another user"), std::string::npos);
}

TEST_F(FolderSafetyTest, StartupCheckTightensEveryRecordingFolder) {
    ASSERT_TRUE(store.store("a", 1, bytes("x")).has_value());
    ASSERT_TRUE(store.store("b", 1, bytes("y")).has_value());
    const auto b = root / "kavrel_chunks" / "b";
    ::chmod(root.c_str(), 0755);
    ::chmod(b.c_str(), 0777);
    ::chmod((b / "chunks").c_str(), 0775);
    EXPECT_TRUE(store.checkFolders().empty());
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(b), 0700u);
    EXPECT_EQ(modeOf(b / "chunks"), 0700u);
    // A fresh install has nothing to check.
    EXPECT_TRUE(ChunkStore(folder.path() / "none").checkFolders().empty());
}

TEST_F(FolderSafetyTest, TheRecoveryRecordStaysInAFolderOfOursAndIsNeverALink) {
    const fs::path data = folder.path() / "recovery";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0777);
    FileRecoveryStore recovery(data);
    EXPECT_EQ(modeOf(data), 0700u);
    recovery.save(record("rec-1"));
    ASSERT_EQ(recovery.load(), record("rec-1"));

    // A link in the record's place is not read.
    fs::remove(recovery.fileURL());
    std::ofstream(elsewhere / "other.json") << nlohmann::json(record("rec-2")).dump();
    fs::create_symlink(elsewhere / "other.json", recovery.fileURL());
    EXPECT_EQ(recovery.load(), std::nullopt);

    // A data folder that is a link gets no record at all.
    const fs::path linked = folder.path() / "linked";
    fs::create_directory_symlink(elsewhere, linked);
    FileRecoveryStore throughLink(linked);
    throughLink.save(record("rec-3"));
    EXPECT_FALSE(fs::exists(elsewhere / "active_recording.json"));
    EXPECT_EQ(throughLink.load(), std::nullopt);
}
