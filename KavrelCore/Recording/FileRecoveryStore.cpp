#include "KavrelCore/Recording/FileRecoveryStore.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"


namespace kavrel {

FileRecoveryStore::FileRecoveryStore(std::filesystem::path directory)
    : file_(directory / "active_recording.json") {
    (void)AtomicFile::createPrivateFolder(directory);
    (void)PrivateFolder::secure(directory);
}

std::optional<RecordingManifest> FileRecoveryStore::load() {
    std::lock_guard guard(lock_);
    if (!PrivateFolder::secure(file_.parent_path())) return std::nullopt;
    const auto bytes = PrivateFolder::readFile(file_);
    if (!bytes) return std::nullopt;
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json) return std::nullopt;
    try {
        auto manifest = json->get<RecordingManifest>();
        if (!RecordingIdCheck::isValid(manifest.recordingId)) return std::nullopt;
        return manifest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void FileRecoveryStore::save(const RecordingManifest& manifest) {
    if (!RecordingIdCheck::isValid(manifest.recordingId)) return;
    const auto text = CoreJSON::encode(nlohmann::json(manifest));
    if (!text) return;
    std::lock_guard guard(lock_);
    // The record holds the upload secret: it goes only into a folder of ours.
    if (!PrivateFolder::secure(file_.parent_path())) return;
    (void)AtomicFile::write(file_, std::string_view(*text));
}

void FileRecoveryStore::clear() {
    std::lock_guard guard(lock_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

}  // namespace kavrel
