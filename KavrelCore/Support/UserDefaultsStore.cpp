#include "KavrelCore/Support/UserDefaultsStore.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/Base64.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

namespace kavrel {

namespace {

constexpr const char* dataMember = "base64";

bool readsAsTrue(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "true" || text == "yes" || text == "1";
}

}  // namespace

UserDefaultsStore::UserDefaultsStore(std::filesystem::path file, std::shared_ptr<CoreLogger> logger)
    : file_(std::move(file)), logger_(std::move(logger)) {
    load();
}

void UserDefaultsStore::load() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
        return;  // first run
    }
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        logger_->warn(fmt::format("preferences: cannot read {}; starting empty", file_.string()));
        return;
    }
    auto parsed = CoreJSON::parse(text.str());
    if (!parsed || !parsed->is_object()) {
        logger_->warn(fmt::format("preferences: {} is corrupt; starting empty", file_.string()));
        return;
    }
    values_ = std::move(*parsed);
}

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
            if (it == values_.end()) return;
            values_.erase(it);
        } else {
            if (it != values_.end() && *it == *value) return;
            values_[std::string(key)] = std::move(*value);
        }
        // Text that is not valid UTF-8 cannot be written as JSON; store it with replacement characters.
        contents = values_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        generation = ++generation_;
    }
    std::expected<void, std::error_code> written;
    {
        std::lock_guard guard(writeLock_);
        if (generation <= writtenGeneration_) {
            return;  // a newer state is already on disk
        }
        written = AtomicFile::write(file_, contents);
        if (written) {
            writtenGeneration_ = generation;
        }
    }
    if (!written) {
        logger_->error(fmt::format("preferences: cannot write {}: {}", file_.string(), written.error().message()));
    }
}

}  // namespace kavrel
