/*
 * Holds values in a map from key to a variant of three types, guarded by one mutex, behind the
 * KeyValueStore interface. The contents end with the object.
 */
#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"

#include <map>
#include <mutex>
#include <variant>

namespace kavrel {

/// A key-value store without persistence. A read of another type than the one stored is absent.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<std::string> stringForKey(std::string_view key) const override;
    std::optional<std::vector<std::uint8_t>> dataForKey(std::string_view key) const override;
    std::optional<bool> boolForKey(std::string_view key) const override;

    void setString(std::optional<std::string> value, std::string_view key) override;
    void setData(std::optional<std::vector<std::uint8_t>> value, std::string_view key) override;
    void setBool(bool value, std::string_view key) override;
    void removeValue(std::string_view key) override;

private:
    using Value = std::variant<std::string, std::vector<std::uint8_t>, bool>;

    // The template's body is in the .cpp file, so it can be used only there.
    template <typename T>
    std::optional<T> read(std::string_view key) const;
    void store(std::string_view key, std::optional<Value> value);

    // Mutable so that the const reads can lock it.
    mutable std::mutex lock_;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, Value, std::less<>> storage_;
};

}  // namespace kavrel
