/*
 * Funnels the typed reads through one template and the writes and removals through store, which
 * keeps the locking in few places. An absent value travels as nullopt down to store, which turns
 * it into a removal.
 */
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"

namespace kavrel {

template <typename T>
std::optional<T> InMemoryKeyValueStore::read(std::string_view key) const {
    std::lock_guard guard(lock_);
    const auto it = storage_.find(key);
    if (it == storage_.end()) {
        return std::nullopt;
    }
    // get_if gives null when the variant holds another type: after setBool, stringForKey on that
    // key returns nullopt.
    if (const T* value = std::get_if<T>(&it->second)) {
        return *value;
    }
    return std::nullopt;
}

void InMemoryKeyValueStore::store(std::string_view key, std::optional<Value> value) {
    std::lock_guard guard(lock_);
    if (!value) {
        // Removing a key that is not there does nothing.
        if (const auto it = storage_.find(key); it != storage_.end()) {
            storage_.erase(it);
        }
        return;
    }
    // Replaces an earlier value even of another type, so a key has one value at a time.
    storage_.insert_or_assign(std::string(key), std::move(*value));
}

std::optional<std::string> InMemoryKeyValueStore::stringForKey(std::string_view key) const {
    return read<std::string>(key);
}

std::optional<std::vector<std::uint8_t>> InMemoryKeyValueStore::dataForKey(std::string_view key) const {
    return read<std::vector<std::uint8_t>>(key);
}

std::optional<bool> InMemoryKeyValueStore::boolForKey(std::string_view key) const { return read<bool>(key); }

void InMemoryKeyValueStore::setString(std::optional<std::string> value, std::string_view key) {
    store(key, value ? std::optional<Value>(std::move(*value)) : std::nullopt);
}

void InMemoryKeyValueStore::setData(std::optional<std::vector<std::uint8_t>> value, std::string_view key) {
    store(key, value ? std::optional<Value>(std::move(*value)) : std::nullopt);
}

void InMemoryKeyValueStore::setBool(bool value, std::string_view key) { store(key, Value(value)); }

void InMemoryKeyValueStore::removeValue(std::string_view key) { store(key, std::nullopt); }

}  // namespace kavrel
