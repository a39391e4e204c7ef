#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

enum class LogLevel { debug, info, warn, error };

std::string_view toString(LogLevel level);
std::optional<LogLevel> logLevelFromString(std::string_view text);

struct LogEntry {
    Date timestamp;
    LogLevel level = LogLevel::info;
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

void to_json(nlohmann::json& json, const LogEntry& entry);
/// Throws CoreJSON::DecodingError for a level that is not one of the four, or a bad date.
void from_json(const nlohmann::json& json, LogEntry& entry);

/// The bounded in-memory log of the core services; every entry is also handed to the sink.
/// Any thread may log; the sink is called on the logging thread after the lock is released.
class CoreLogger {
public:
    using Sink = std::function<void(const LogEntry&)>;

    CoreLogger(std::shared_ptr<Clock> clock, int maxEntries);

    void log(LogLevel level, std::string message);
    void debug(std::string message) { log(LogLevel::debug, std::move(message)); }
    void info(std::string message) { log(LogLevel::info, std::move(message)); }
    void warn(std::string message) { log(LogLevel::warn, std::move(message)); }
    void error(std::string message) { log(LogLevel::error, std::move(message)); }

    /// Set once by the composition root, before the logger is handed to any service.
    void setSink(Sink sink);

    std::vector<LogEntry> allEntries() const;

    struct Counts {
        int errors = 0;
        int warns = 0;
    };
    Counts counts() const;

private:
    mutable std::mutex lock_;
    std::deque<LogEntry> entries_;
    std::shared_ptr<Clock> clock_;
    std::size_t maxEntries_;
    std::shared_ptr<const Sink> sink_;
};

}  // namespace kavrel
