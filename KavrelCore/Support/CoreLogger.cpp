/*
 * Stamps each message with the clock's time, keeps the newest entries in a bounded queue and
 * passes each one on to the sink. One mutex guards the queue and the sink pointer; readers get
 * copies or totals taken under it. The JSON functions write a level as its text and look it up
 * again through the same switch.
 */
#include "KavrelCore/Support/CoreLogger.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kavrel {

std::string_view toString(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
    }
    return "info";
}

std::optional<LogLevel> logLevelFromString(std::string_view text) {
    // Compares with toString's own texts, so the match is exact: "warn" is found, "WARN" gives
    // nullopt.
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) {
        if (toString(level) == text) {
            return level;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const LogEntry& entry) {
    json = nlohmann::json{{"timestamp", CoreJSON::formatDate(entry.timestamp)},
                          {"level", toString(entry.level)},
                          {"message", entry.message}};
}

void from_json(const nlohmann::json& json, LogEntry& entry) {
    entry.timestamp = CoreJSON::decodeDate(json.at("timestamp"));
    const auto level = logLevelFromString(json.at("level").get<std::string>());
    if (!level) {
        throw CoreJSON::DecodingError("unknown log level");
    }
    entry.level = *level;
    entry.message = json.at("message").get<std::string>();
}

// A negative limit becomes 0 before the cast, which would otherwise turn -1 into a huge size.
CoreLogger::CoreLogger(std::shared_ptr<Clock> clock, int maxEntries)
    : clock_(std::move(clock)), maxEntries_(static_cast<std::size_t>(std::max(maxEntries, 0))) {}

void CoreLogger::log(LogLevel level, std::string message) {
    LogEntry entry{clock_->now(), level, std::move(message)};
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard guard(lock_);
        entries_.push_back(entry);
        // With a limit of 0 the new entry is dropped at once, yet the sink still gets it.
        while (entries_.size() > maxEntries_) {
            entries_.pop_front();
        }
        // Copying the pointer keeps this sink alive for the call below even if setSink replaces it
        // meanwhile.
        sink = sink_;
    }
    if (sink && *sink) {
        (*sink)(entry);
    }
}

void CoreLogger::setSink(Sink sink) {
    std::lock_guard guard(lock_);
    sink_ = std::make_shared<const Sink>(std::move(sink));
}

std::vector<LogEntry> CoreLogger::allEntries() const {
    std::lock_guard guard(lock_);
    return {entries_.begin(), entries_.end()};
}

CoreLogger::Counts CoreLogger::counts() const {
    std::lock_guard guard(lock_);
    Counts counts;
    // Entries already pushed out of the queue no longer count.
    for (const auto& entry : entries_) {
        if (entry.level == LogLevel::error) ++counts.errors;
        if (entry.level == LogLevel::warn) ++counts.warns;
    }
    return counts;
}

}  // namespace kavrel
