/*
 * Checks on a real file system that recordings and recovery records are kept in private folders of
 * the user's own. The tests put loose modes, symbolic links, special files and folders of another
 * user where `ChunkStore`, `FileRecoveryStore` and `PrivateFolder` expect their own, then look at
 * both the returned result and the state left on disk. Folders that are ours are expected to be
 * tightened to 0700 and used; others are refused and left as they were. The fixture offers a store
 * under `root` and a second folder, `elsewhere`, for links to lead to. Cases that hand a file to
 * another user need root.
 */
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include "tests/KavrelCore/Recording/ChunkBytes.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/TestRequirement.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrel;
namespace fs = std::filesystem;
using test::bytes;

namespace {

unsigned modeOf(const fs::path& path) {
    // Zeroed first, so a path that `lstat` cannot read yields mode 0, which matches none of the
    // modes expected here. `lstat` reports a link itself rather than what it leads to.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

std::string contents(const fs::path& file) {
    // A file that cannot be opened reads as an empty string, so comparing with a known text also
    // proves that the file is there.
    std::ifstream input(file);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

class FolderSafetyTest : public ::testing::Test {
protected:
    // The order of these members matters: each path is built from `folder`, and the store from
    // `root`, so `folder` has to be initialised first.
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
    // A fixed time, so that two records made with the same id compare equal and can be checked
    // after a save and a load.
    manifest.startedAt = Date{} + std::chrono::seconds(1'741'000'000);
    return manifest;
}

}  // namespace

TEST_F(FolderSafetyTest, LooseFoldersOfOursAreTightenedAndUsed) {
    fs::create_directories(root / "kavrel_chunks" / "rec" / "chunks");
    // The modes are set with `chmod` because the umask may take bits away from newly created
    // folders.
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
    // Each round puts the link one level deeper, so every folder on the way to a chunk file gets
    // its turn, not just the last one.
    for (const Case& c : {Case{"chunk folders", "kavrel_chunks"}, Case{"recording folder", "kavrel_chunks/rec"},
                          Case{"chunks", "kavrel_chunks/rec/chunks"}}) {
        SCOPED_TRACE(c.name);
        // Both trees are rebuilt for each case. `remove_all` deletes a link itself and does not
        // follow it, so the order of the two calls does not matter.
        fs::remove_all(root);
        fs::remove_all(elsewhere);
        // What the link leads to already looks like a recording with one chunk.
        const fs::path target = elsewhere / "planted";
        fs::create_directories(target / "rec" / "chunks" / "chunks");
        // Each link finds a chunk where the store would look for it: through "kavrel_chunks" it is
        // rec/chunks/00001.aac, through the recording folder chunks/00001.aac, and through the
        // chunks folder 00001.aac itself. Without these files the empty reads below would prove
        // nothing.
        for (const auto& planted : {target / "rec" / "chunks" / "chunks" / "00001.aac", target / "rec" / "chunks" / "00001.aac",
                                    target / "chunks" / "00001.aac", target / "00001.aac"}) {
            fs::create_directories(planted.parent_path());
            std::ofstream(planted) << "theirs";
        }
        fs::create_directories((root / c.link).parent_path());
        fs::create_directory_symlink(target, root / c.link);
        ::chmod(target.c_str(), 0777);

        // Sequence 2 is not planted, so a write that followed the link would add a file and show
        // up in the count of entries below.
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
        // Still loose: a mode of 0700 here would mean that the tightening had followed the link.
        EXPECT_EQ(modeOf(target), 0777u);
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(contents(entry.path()), "theirs") << entry.path();
            }
        }
        // Nine entries were planted: the five folders planted, rec, rec/chunks, rec/chunks/chunks
        // and chunks, plus four files. A deleted chunk or a leftover temporary file changes the
        // number.
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(elsewhere), fs::recursive_directory_iterator()), 9);
        const auto problems = store.checkFolders();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("symbolic link"), std::string::npos) << problems[0];
    }
}

TEST_F(FolderSafetyTest, ChunkFilesAreReadOnlyWhenTheyAreRegularFilesOfTheirOwn) {
    ASSERT_TRUE(store.prepareDirectory("rec").has_value());
    const auto chunks = *store.chunkDirectory("rec");
    // The file is readable by this user, so a refusal below comes from the link and not from
    // missing permission.
    std::ofstream(elsewhere / "secret") << "private key";
    fs::create_symlink(elsewhere / "secret", chunks / "00001.aac");
    // An ordinary open of a FIFO for reading blocks until a writer comes, so a store that opened
    // it that way would hang the test here.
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
    // Root could write into the folder whatever its mode, so the refusal below has to come from a
    // check of the owner and not from a failed system call.
    KAVREL_TEST_NEEDS(::geteuid() == 0, "making a folder of another user needs root");
    ASSERT_TRUE(store.store("rec", 1, bytes("a")).has_value());
    const auto recording = root / "kavrel_chunks" / ChunkStore::safeRecordingId("rec");
    ASSERT_EQ(::chown(recording.c_str(), 65534, 65534), 0);
    ::chmod(recording.c_str(), 0777);

    const auto stored = store.store("rec", 2, bytes("b"));
    ASSERT_FALSE(stored.has_value());
    EXPECT_NE(stored.error().message.find("another user"), std::string::npos) << stored.error().message;
    store.removeAll("rec");
    // `removeAll` reports nothing here, so the surviving chunk and the unchanged mode are what
    // show that it kept its hands off.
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
    // Loose modes on our own folders are repaired on the spot and not reported. The modes were
    // loosened at three different levels, and the list of problems is still empty.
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
    // The constructor alone has already tightened the folder, before a record is saved.
    EXPECT_EQ(modeOf(data), 0700u);
    recovery.save(record("rec-1"));
    ASSERT_EQ(recovery.load(), record("rec-1"));

    // A link in the record's place is not read.
    fs::remove(recovery.fileURL());
    // The file behind the link holds a valid record, so an empty load cannot be put down to text
    // that does not parse.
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

TEST_F(FolderSafetyTest, ADataFolderIsUsedWhereItReallyIsOnlyWhenItAndItsLinkAreTheUsers) {
    const bool asRoot = ::geteuid() == 0;
    // `usable` tells whether the folder resolves at all; `followsLink` tells whether the result
    // should be the link's target instead of the place asked for.
    struct Case {
        const char* name;
        std::function<void(const fs::path& place, const fs::path& target)> make;
        bool usable;
        bool followsLink;
    };
    const std::vector<Case> cases{
        {"missing: made", [](const fs::path&, const fs::path&) {}, true, false},
        {"a loose folder of ours: tightened", [](const fs::path& place, const fs::path&) {
             fs::create_directories(place);
             ::chmod(place.c_str(), 0777);
         }, true, false},
        {"our link to our folder elsewhere: followed", [](const fs::path& place, const fs::path& target) {
             fs::create_directories(target);
             ::chmod(target.c_str(), 0755);
             fs::create_directory_symlink(target, place);
         }, true, true},
        {"a link that leads nowhere", [](const fs::path& place, const fs::path& target) {
             fs::create_directory_symlink(target, place);
         }, false, false},
        {"a link to a file", [](const fs::path& place, const fs::path& target) {
             std::ofstream(target) << "x";
             fs::create_symlink(target, place);
         }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder scratch;
        const auto place = scratch.path() / "Kavrey";
        const auto target = scratch.path() / "disk2" / "Kavrey";
        // Only the parent is made here, so each case decides whether the target becomes a folder,
        // a file or nothing.
        fs::create_directories(target.parent_path());
        c.make(place, target);
        const auto resolved = PrivateFolder::resolveOwnFolder(place);
        ASSERT_EQ(resolved.has_value(), c.usable) << (resolved ? std::string() : resolved.error());
        if (!c.usable) continue;
        // The target is compared in canonical form, because the path of the temporary folder may
        // itself run through links. A place that is no link comes back exactly as it was given.
        EXPECT_EQ(*resolved, c.followsLink ? fs::canonical(target) : place);
        EXPECT_EQ(modeOf(*resolved), 0700u);
        // What the app then writes goes into the real folder, checked as always.
        ChunkStore chunks(*resolved);
        EXPECT_TRUE(chunks.checkWritable().has_value());
    }

    // The cases above run for any user; from here on the test needs root to give files away.
    KAVREL_TEST_NEEDS(asRoot, "links and folders of another user need root");
    for (const bool linkOfAnother : {true, false}) {
        SCOPED_TRACE(linkOfAnother ? "another user's link" : "our link to another user's folder");
        test::TemporaryFolder scratch;
        const auto place = scratch.path() / "Kavrey";
        const auto target = scratch.path() / "shared";
        fs::create_directories(target);
        ::chmod(target.c_str(), 0777);
        fs::create_directory_symlink(target, place);
        if (linkOfAnother) {
            // `lchown` changes the owner of the link itself, where `chown` would follow it and
            // give away the target.
            ASSERT_EQ(::lchown(place.c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        }
        EXPECT_FALSE(PrivateFolder::resolveOwnFolder(place).has_value());
        EXPECT_EQ(modeOf(target), 0777u);  // refused, and left as it was
    }
}

TEST_F(FolderSafetyTest, AChunkFolderThatCannotBeUsedFailsTheCheckBeforeARecording) {
    // The check passes while the folder is ours, so the refusal further down can be put down to
    // the link.
    EXPECT_TRUE(store.checkWritable().has_value());
    EXPECT_TRUE(store.storedSequences("anything").empty());
    fs::remove_all(root / "kavrel_chunks");
    fs::create_directory_symlink(elsewhere, root / "kavrel_chunks");
    const auto refused = store.checkWritable();
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("symbolic link"), std::string::npos) << refused.error().message;
    // The refused check left no trial file behind the link either.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(FolderSafetyTest, EveryUnreadableRecoveryRecordIsSetAsideUnderANameOfItsOwn) {
    const fs::path data = folder.path() / "recovery";
    FileRecoveryStore recovery(data);
    // Far more than fit in one second's numbered names before: none overwrites another.
    for (int i = 0; i < 150; ++i) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // `load` reads it. The number makes each record's text unique.
        std::ofstream(recovery.fileURL()) << "{ broken " << i;
        EXPECT_EQ(recovery.load(), std::nullopt);
    }
    std::set<std::string> kept;
    for (const auto& entry : fs::directory_iterator(data)) kept.insert(contents(entry.path()));
    // Counts different texts, not files: had one record replaced another, a text would be gone and
    // the set would hold fewer than 150.
    EXPECT_EQ(kept.size(), 150u);
    EXPECT_FALSE(fs::exists(recovery.fileURL()));
}
