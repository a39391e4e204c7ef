#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kavrel {

class CoreLogger;

/// The application's preferences: a key-value store kept in one JSON object in `file`.
///
/// The file is read once at construction; every change is written back at once and atomically
/// (mode 0600). Its folder is this user's alone: made 0700, tightened to 0700, never reached
/// through a link (a link the user made to a folder of theirs is resolved once, at
/// construction, see `PrivateFolder::resolveOwnFolder`); a folder that fails that check is
/// neither read nor written. A text is a JSON string, a bool a JSON boolean, and a byte string
/// an object {"base64": "..."}. An unreadable file is logged and the store starts empty; a
/// corrupt one is also set aside, so the next write does not destroy it; a failed write is
/// logged and the value is still kept for this run.
///
/// Reading another type than the one stored: a text or byte string read is absent; a bool read
/// gives true for the texts "true", "yes" and "1" (any case) and false for anything else.
class UserDefaultsStore final : public KeyValueStore {
public:
    UserDefaultsStore(std::filesystem::path file, std::shared_ptr<CoreLogger> logger);

    std::optional<std::string> stringForKey(std::string_view key) const override;
    std::optional<std::vector<std::uint8_t>> dataForKey(std::string_view key) const override;
    std::optional<bool> boolForKey(std::string_view key) const override;

    void setString(std::optional<std::string> value, std::string_view key) override;
    void setData(std::optional<std::vector<std::uint8_t>> value, std::string_view key) override;
    void setBool(bool value, std::string_view key) override;
    void removeValue(std::string_view key) override;

    /// While one lives, changes are kept (and read back) at once but written to the file in one
    /// go when the last one ends. For the moments before the user can choose anything, such as a
    /// start that settles several defaults, one write (with its sync to disk) each.
    class WriteHold {
    public:
        explicit WriteHold(std::shared_ptr<UserDefaultsStore> store);
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        std::shared_ptr<UserDefaultsStore> store_;
    };

private:
    std::optional<nlohmann::json> value(std::string_view key) const;
    void change(std::string_view key, std::optional<nlohmann::json> value);
    /// Writes `contents`, the state of `generation`, unless a newer state is already written.
    void write(const std::string& contents, std::uint64_t generation);
    void releaseWrites();
    void load();
    std::filesystem::path fileInFolder() const;

    const std::filesystem::path file_;
    /// The checked folder of the file; none when it was refused.
    std::optional<std::filesystem::path> folder_;
    const std::shared_ptr<CoreLogger> logger_;

    mutable std::mutex lock_;  // guards values_ and generation_
    nlohmann::json values_ = nlohmann::json::object();
    std::uint64_t generation_ = 0;
    int writeHolds_ = 0;         // guarded by lock_
    bool heldChanges_ = false;   // guarded by lock_: a change waits for the holds to end

    std::mutex writeLock_;  // one write at a time, newest state wins
    std::uint64_t writtenGeneration_ = 0;
};

}  // namespace kavrel
