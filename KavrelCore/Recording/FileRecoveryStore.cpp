#include "KavrelCore/Recording/FileRecoveryStore.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include <chrono>

namespace kavrel {

FileRecoveryStore::FileRecoveryStore(std::filesystem::path directory, std::shared_ptr<CoreLogger> logger)
    : file_(directory / "active_recording.json"), logger_(std::move(logger)) {
    (void)AtomicFile::createPrivateFolder(directory);
    (void)PrivateFolder::secure(directory);
}

std::optional<RecordingManifest> FileRecoveryStore::load() {
    std::lock_guard guard(lock_);
    if (!PrivateFolder::secure(file_.parent_path())) return std::nullopt;
    const auto bytes = PrivateFolder::readFile(file_);
    if (!bytes) return std::nullopt;
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json) {
        setAside("not JSON: " + json.error());
        return std::nullopt;
    }
    try {
        auto manifest = json->get<RecordingManifest>();
        if (!RecordingIdCheck::isValid(manifest.recordingId)) {
            setAside("recording id refused");
            return std::nullopt;
        }
        return manifest;
    } catch (const std::exception& error) {
        setAside(error.what());
        return std::nullopt;
    }
}

void FileRecoveryStore::setAside(const std::string& reason) {
    const auto aside = PrivateFolder::setAside(file_, std::chrono::system_clock::now());
    if (!logger_) return;
    if (!aside) {
        logger_->error("recovery record unreadable (" + reason + ") and could not be set aside: " + aside.error());
    } else {
        logger_->error("recovery record unreadable (" + reason + ") — set aside as " + aside->filename().string());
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
