/*
 * Sends each log entry to the systemd journal as fields, or as one text line to a fallback stream
 * when the journal's socket was absent at construction or the send fails.
 */
#include "Platform/SystemLog.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <fmt/format.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace kavrel {

namespace {

int priorityOf(LogLevel level) {
    return level == LogLevel::warn || level == LogLevel::error ? LOG_ERR : LOG_NOTICE;
}

}  // namespace

SystemLog::SystemLog(std::string category, std::filesystem::path journalSocket, std::FILE* fallback)
    : category_(std::move(category)), fallback_(fallback) {
    // With an error_code the check does not throw, and a path that cannot be examined counts as no
    // journal; the answer holds for this object's life.
    std::error_code error;
    journalReachable_ = std::filesystem::exists(journalSocket, error);
}

void SystemLog::write(const LogEntry& entry) const {
    if (journalReachable_) {
        // The nullptr ends the variadic list, and the string_view constants are copied because %s
        // needs terminated text.
        const int sent = sd_journal_send("MESSAGE=%s", entry.message.c_str(),
                                         "PRIORITY=%i", priorityOf(entry.level),
                                         "SYSLOG_IDENTIFIER=%s", std::string(identifier).c_str(),
                                         "KAVREL_SUBSYSTEM=%s", std::string(subsystem).c_str(),
                                         "KAVREL_CATEGORY=%s", category_.c_str(),
                                         nullptr);
        if (sent >= 0) {
            return;
        }
    }
    if (fallback_ == nullptr) {
        return;
    }
    // One call per line, so lines of several threads do not interleave.
    const std::string line = fmt::format("{} {}[{}] {}: {}\n", CoreJSON::formatDate(entry.timestamp), identifier,
                                         category_, toString(entry.level), entry.message);
    std::fwrite(line.data(), 1, line.size(), fallback_);
    std::fflush(fallback_);
}

void SystemLog::write(LogLevel level, std::string_view message) const {
    // The time stamped here shows only in the fallback line; the journal call is not given it.
    write(LogEntry{std::chrono::system_clock::now(), level, std::string(message)});
}

CoreLogger::Sink SystemLog::sink() const {
    // Captures a copy, so the sink may outlive this object, but not the fallback stream.
    return [log = *this](const LogEntry& entry) { log.write(entry); };
}

}  // namespace kavrel
