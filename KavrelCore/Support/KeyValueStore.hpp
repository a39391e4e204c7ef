#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// Small values kept by key between launches (caches, recently used names, flags). None of the
/// operations fails; a key never written reads as absent in all three reads, also as a bool.
/// Implementations are safe to call from any thread.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;
    virtual std::optional<std::vector<std::uint8_t>> dataForKey(std::string_view key) const = 0;
    virtual std::optional<bool> boolForKey(std::string_view key) const = 0;

    /// An absent value removes the key.
    virtual void setString(std::optional<std::string> value, std::string_view key) = 0;
    /// An absent value removes the key.
    virtual void setData(std::optional<std::vector<std::uint8_t>> value, std::string_view key) = 0;
    virtual void setBool(bool value, std::string_view key) = 0;
    virtual void removeValue(std::string_view key) = 0;
};

}  // namespace kavrel
