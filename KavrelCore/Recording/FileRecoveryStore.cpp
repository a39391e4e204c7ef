/*
 * Keeps recording manifests on disk as JSON so that unfinished recordings can be found again. One
 * file holds the active recording, and a subfolder holds one file per recording kept for later,
 * named by its id. Saving a different recording first moves the previous one to the subfolder.
 * Public operations take the lock and then use the helpers ending in "Locked"; records that can be
 * read but not accepted are set aside and logged.
 */
#include "KavrelCore/Recording/FileRecoveryStore.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include <algorithm>
#include <chrono>

namespace kavrel {

namespace {

constexpr std::string_view recordExtension = ".json";

// Gives nothing for an invalid id, since the id later becomes a file name; save then returns
// without writing and keepLocked answers false.
std::optional<std::string> encoded(const RecordingManifest& manifest) {
    if (!RecordingIdCheck::isValid(manifest.recordingId)) return std::nullopt;
    auto text = CoreJSON::encode(nlohmann::json(manifest));
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace

// Results are ignored here because the operations that read or write a record secure the folder
// again and stop if that fails.
FileRecoveryStore::FileRecoveryStore(std::filesystem::path directory, std::shared_ptr<CoreLogger> logger)
    : file_(directory / "active_recording.json"),
      keptFolder_(directory / "pending_recordings"),
      logger_(std::move(logger)) {
    (void)AtomicFile::createPrivateFolder(directory);
    (void)PrivateFolder::secure(directory);
}

std::optional<RecordingManifest> FileRecoveryStore::load() {
    std::lock_guard guard(lock_);
    if (!PrivateFolder::secure(file_.parent_path())) return std::nullopt;
    return readLocked(file_);
}

// The caller holds the lock. An empty answer means a missing, unreadable or rejected file; only a
// rejected one is set aside, which takes it out of the way of the next write.
std::optional<RecordingManifest> FileRecoveryStore::readLocked(const std::filesystem::path& file) {
    const auto bytes = PrivateFolder::readFile(file);
    if (!bytes) return std::nullopt;
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json) {
        setAside(file, "not JSON: " + json.error());
        return std::nullopt;
    }
    // The conversion throws on missing keys or wrong types, and the handler treats that like any
    // other damaged record.
    try {
        auto manifest = json->get<RecordingManifest>();
        if (!RecordingIdCheck::isValid(manifest.recordingId)) {
            setAside(file, "recording id refused");
            return std::nullopt;
        }
        return manifest;
    } catch (const std::exception& error) {
        setAside(file, error.what());
        return std::nullopt;
    }
}

void FileRecoveryStore::setAside(const std::filesystem::path& file, const std::string& reason) {
    // Done before the logger check, so the file is moved even when there is no logger.
    const auto aside = PrivateFolder::setAside(file, std::chrono::system_clock::now());
    if (!logger_) return;
    if (!aside) {
        logger_->error("recovery record unreadable (" + reason + ") and could not be set aside: " + aside.error());
    } else {
        logger_->error("recovery record unreadable (" + reason + ") — set aside as " + aside->filename().string());
    }
}

void FileRecoveryStore::save(const RecordingManifest& manifest) {
    const auto text = encoded(manifest);
    if (!text) return;
    std::lock_guard guard(lock_);
    // The record holds the upload secret: it goes only into a folder of ours.
    if (!PrivateFolder::secure(file_.parent_path())) return;
    // Another recording's record is never written over: it waits apart for its own sign-in.
    if (const auto previous = readLocked(file_); previous && previous->recordingId != manifest.recordingId) {
        // The old record must be stored apart before the write below replaces it. If that fails,
        // the old one stays and the new manifest is not saved.
        if (!keepLocked(*previous)) {
            if (logger_) logger_->error("recovery record of another recording could not be kept apart — not replaced");
            return;
        }
        if (logger_) logger_->warn("recovery: the record of an unfinished recording was kept apart for a later sign-in");
    }
    (void)AtomicFile::write(file_, std::string_view(*text));
}

// Removes only the active record; those kept apart stay until forget. A file that is already gone
// is no error.
void FileRecoveryStore::clear() {
    std::lock_guard guard(lock_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

std::vector<RecordingManifest> FileRecoveryStore::kept() {
    std::lock_guard guard(lock_);
    std::vector<RecordingManifest> records;
    std::error_code error;
    if (!PrivateFolder::secure(file_.parent_path()) || !std::filesystem::exists(keptFolder_, error) ||
        !PrivateFolder::secure(keptFolder_)) {
        return records;
    }
    // Paths are gathered first because reading can set files aside in this same folder, and a
    // directory iterator need not cope with changes under it.
    std::vector<std::filesystem::path> files;
    // An error while listing ends the loop, and the files found up to then are still read.
    for (std::filesystem::directory_iterator entry(keptFolder_, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (!name.ends_with(recordExtension)) continue;
        // Only a name that is a valid id is read; anything else (a set-aside copy) stays as it is.
        if (!RecordingIdCheck::isValid(name.substr(0, name.size() - recordExtension.size()))) continue;
        files.push_back(entry->path());
    }
    for (const auto& file : files) {
        auto record = readLocked(file);
        if (!record) continue;
        // A file named for A that holds the record of B could not be removed by forget(B), which
        // builds the path from the id.
        if (file.filename().string() != record->recordingId + std::string(recordExtension)) {
            setAside(file, "kept under another recording's name");
            continue;
        }
        records.push_back(std::move(*record));
    }
    // Directory order is unspecified, so records are sorted oldest first, with the id deciding
    // between equal start times.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : a.recordingId < b.recordingId;
    });
    return records;
}

void FileRecoveryStore::keep(const RecordingManifest& manifest) {
    std::lock_guard guard(lock_);
    if (!PrivateFolder::secure(file_.parent_path())) return;
    (void)keepLocked(manifest);
}

// The caller holds the lock and has secured the parent folder. False means that nothing usable was
// stored: invalid id, failed encoding, unsecured folder or failed write. A second record with the
// same id replaces the first.
bool FileRecoveryStore::keepLocked(const RecordingManifest& manifest) {
    const auto text = encoded(manifest);
    if (!text) return false;
    (void)AtomicFile::createPrivateFolder(keptFolder_);
    if (!PrivateFolder::secure(keptFolder_)) return false;
    return AtomicFile::write(keptFolder_ / (manifest.recordingId + std::string(recordExtension)),
                             std::string_view(*text))
        .has_value();
}

void FileRecoveryStore::forget(const std::string& recordingId) {
    // The id becomes part of a path: unchecked, "../active_recording" would name the active record
    // instead of a kept one.
    if (!RecordingIdCheck::isValid(recordingId)) return;
    std::lock_guard guard(lock_);
    if (!PrivateFolder::secure(file_.parent_path())) return;
    std::error_code ignored;
    std::filesystem::remove(keptFolder_ / (recordingId + std::string(recordExtension)), ignored);
}

}  // namespace kavrel
