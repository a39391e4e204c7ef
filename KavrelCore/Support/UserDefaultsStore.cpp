/*
 * Keeps preferences as one JSON object in memory and saves it to disk as a full snapshot. The
 * setters funnel into one change routine, which edits the object under the state lock, numbers the
 * new state and serialises it; the file is written after that lock is released, under a second
 * one. The number lets a late writer see that a newer snapshot has already landed. While a write
 * hold lives, changes only mark that a write is due, and the last hold to end performs it.
 */
#include "KavrelCore/Support/UserDefaultsStore.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <chrono>
#include <span>

namespace kavrel {

namespace {

constexpr const char* dataMember = "base64";

bool readsAsTrue(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "true" || text == "yes" || text == "1";
}

}  // namespace

UserDefaultsStore::UserDefaultsStore(std::filesystem::path file, std::shared_ptr<CoreLogger> logger)
    : file_(std::move(file)), logger_(std::move(logger)) {
    // The preferences hold recent recipients: their folder is this user's alone, like the
    // recordings'. A folder that fails the check is neither read nor written.
    if (auto folder = PrivateFolder::resolveOwnFolder(file_.parent_path())) {
        folder_ = std::move(*folder);
        load();
    } else {
        logger_->error("preferences: folder refused, kept in memory only: " + folder.error());
    }
}

// Built on the resolved folder and not on the path given at construction; folder_ must be set
// before this is called.
std::filesystem::path UserDefaultsStore::fileInFolder() const { return *folder_ / file_.filename(); }

// Takes no lock: it runs from the constructor, before another thread can reach the store.
void UserDefaultsStore::load() {
    const auto file = fileInFolder();
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present and goes on to
    // the read instead of passing for a first run.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        return;  // first run
    }
    const auto bytes = PrivateFolder::readFile(file);
    if (!bytes) {
        logger_->warn(fmt::format("preferences: cannot read {}; starting empty", bytes.error()));
        return;
    }
    auto parsed = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // Valid JSON that is not an object, such as [1], counts as corrupt too, since values_ must
    // stay an object for keyed writes.
    if (!parsed || !parsed->is_object()) {
        // Kept for a later look instead of being overwritten by the next change.
        const auto aside = PrivateFolder::setAside(file, std::chrono::system_clock::now());
        logger_->warn(fmt::format("preferences: {} is corrupt; starting empty, {}", file.string(),
                                  aside ? "set aside as " + aside->filename().string()
                                        : "could not be set aside: " + aside.error()));
        return;
    }
    values_ = std::move(*parsed);
}

// Hands out a copy, so the typed getters can inspect it after the lock is gone.
std::optional<nlohmann::json> UserDefaultsStore::value(std::string_view key) const {
    std::lock_guard guard(lock_);
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<std::string> UserDefaultsStore::stringForKey(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

std::optional<std::vector<std::uint8_t>> UserDefaultsStore::dataForKey(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_object()) {
        return std::nullopt;
    }
    const auto it = stored->find(dataMember);
    if (it == stored->end() || !it->is_string()) {
        return std::nullopt;
    }
    return Base64::decode(it->get<std::string>());
}

std::optional<bool> UserDefaultsStore::boolForKey(std::string_view key) const {
    const auto stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>();
    }
    if (stored->is_string()) {
        return readsAsTrue(stored->get<std::string>());
    }
    return false;
}

void UserDefaultsStore::setString(std::optional<std::string> value, std::string_view key) {
    change(key, value ? std::optional<nlohmann::json>(std::move(*value)) : std::nullopt);
}

void UserDefaultsStore::setData(std::optional<std::vector<std::uint8_t>> value, std::string_view key) {
    if (!value) {
        change(key, std::nullopt);
        return;
    }
    // The wrapping object keeps bytes apart from texts: stringForKey finds no string here and
    // reports the key as absent.
    change(key, nlohmann::json{{dataMember, Base64::encode(*value)}});
}

void UserDefaultsStore::setBool(bool value, std::string_view key) { change(key, nlohmann::json(value)); }

void UserDefaultsStore::removeValue(std::string_view key) { change(key, std::nullopt); }

void UserDefaultsStore::change(std::string_view key, std::optional<nlohmann::json> value) {
    std::string contents;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        const auto it = values_.find(key);
        if (!value) {
            // Removing a key that is not there changes nothing, so it costs no write.
            if (it == values_.end()) return;
            values_.erase(it);
        } else {
            // Likewise, storing an equal value ends here without a new generation.
            if (it != values_.end() && *it == *value) return;
            values_[std::string(key)] = std::move(*value);
        }
        // Numbered under the same lock as the snapshot is taken, so a higher number means later
        // contents.
        generation = ++generation_;
        if (writeHolds_ > 0) {
            heldChanges_ = true;  // written when the last hold ends
            return;
        }
        // Text that is not valid UTF-8 cannot be written as JSON; store it with replacement characters.
        contents = values_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // Called without lock_, so readers are not held up by the disk.
    write(contents, generation);
}

// The store must not be null; sharing its ownership keeps it alive until the hold has ended.
UserDefaultsStore::WriteHold::WriteHold(std::shared_ptr<UserDefaultsStore> store) : store_(std::move(store)) {
    std::lock_guard guard(store_->lock_);
    ++store_->writeHolds_;
}

UserDefaultsStore::WriteHold::~WriteHold() { store_->releaseWrites(); }

void UserDefaultsStore::releaseWrites() {
    std::string contents;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // With two holds, the first release lowers the count to 1 and returns; the second reaches
        // 0 and goes on only if something changed meanwhile.
        if (--writeHolds_ > 0 || !heldChanges_) return;
        heldChanges_ = false;
        contents = values_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The latest number stands for all the held changes, as the snapshot contains them
        // together.
        generation = generation_;
    }
    write(contents, generation);
}

void UserDefaultsStore::write(const std::string& contents, std::uint64_t generation) {
    if (!folder_) return;  // refused at start: this run keeps them in memory
    std::expected<void, std::string> written;
    {
        std::lock_guard guard(writeLock_);
        // Say one thread carries state 4 and another state 5, and the second gets here first: the
        // first then finds 4 <= 5 and drops its older text.
        if (generation <= writtenGeneration_) {
            return;  // a newer state is already on disk
        }
        // Checked before every write: a folder swapped for a link or loosened meanwhile is refused.
        written = PrivateFolder::secure(*folder_);
        if (written) {
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
            if (auto saved = AtomicFile::writeIntoFolder(fileInFolder(), bytes); !saved) {
                written = std::unexpected(saved.error().message());
            }
        }
        if (written) {
            // Advances only on success. After a failure the value stays in values_, and the next
            // change writes the whole object, including what did not reach the disk.
            writtenGeneration_ = generation;
        }
    }
    if (!written) {
        logger_->error(fmt::format("preferences: cannot write {}: {}", fileInFolder().string(), written.error()));
    }
}

}  // namespace kavrel
