#include "KavrelCore/Recording/FileRecoveryStore.hpp"

#include "KavrelCore/Recording/RecordingIdCheck.hpp"
#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <fstream>
#include <sstream>

namespace kavrel {

FileRecoveryStore::FileRecoveryStore(std::filesystem::path directory)
    : file_(directory / "active_recording.json") {
    (void)AtomicFile::createPrivateFolder(directory);
}

std::optional<RecordingManifest> FileRecoveryStore::load() {
    std::lock_guard guard(lock_);
    std::ifstream input(file_, std::ios::binary);
    if (!input) return std::nullopt;
    std::stringstream text;
    text << input.rdbuf();
    if (input.bad()) return std::nullopt;
    const auto json = CoreJSON::parse(text.str());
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
    (void)AtomicFile::write(file_, std::string_view(*text));
}

void FileRecoveryStore::clear() {
    std::lock_guard guard(lock_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

}  // namespace kavrel
