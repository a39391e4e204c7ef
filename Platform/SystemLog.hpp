#pragma once

#include "KavrelCore/Support/CoreLogger.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavrel {

/// Copies log lines to the system log: the systemd journal, with the subsystem and category as
/// fields (SYSLOG_IDENTIFIER=kavrey, KAVREL_SUBSYSTEM=com.kavrey.mac, KAVREL_CATEGORY), warnings
/// and errors at LOG_ERR and the rest at LOG_NOTICE. Without a journal each line goes to
/// standard error as "<time> kavrey[<category>] <level>: <message>".
///
/// A plain value, safe to use from any thread.
class SystemLog {
public:
    static constexpr std::string_view subsystem = "com.kavrey.mac";
    static constexpr std::string_view identifier = "kavrey";

    /// `category` is "core", "detect", "keychain", …; `journalSocket` and `fallback` are the
    /// journal's socket and the stream used when it does not exist.
    explicit SystemLog(std::string category,
                       std::filesystem::path journalSocket = "/run/systemd/journal/socket",
                       std::FILE* fallback = stderr);

    void write(const LogEntry& entry) const;
    void write(LogLevel level, std::string_view message) const;

    /// A `CoreLogger` sink that writes every entry here.
    CoreLogger::Sink sink() const;

    const std::string& category() const { return category_; }

private:
    std::string category_;
    bool journalReachable_;
    std::FILE* fallback_;
};

}  // namespace kavrel
