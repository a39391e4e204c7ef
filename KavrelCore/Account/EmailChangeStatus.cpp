/*
 * Turns the text of the status answer into an EmailChangeStatus in two stages: it finds the one
 * row to read, then takes three columns from it. The address is read strictly, because its absence
 * means that no change is pending. The other two are read leniently and do not make the whole
 * answer fail.
 */
#include "KavrelCore/Account/EmailChangeStatus.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <cstdint>

namespace kavrel {

std::expected<EmailChangeStatus, std::string> EmailChangeStatus::fromStatusReply(std::string_view body) {
    const auto parsed = CoreJSON::parse(body);
    if (!parsed) {
        return std::unexpected("get_email_change_status: " + parsed.error());
    }
    // Points into `parsed`, which must outlive it. A branch that does not set it returns, so it is
    // not null below.
    const nlohmann::json* row = nullptr;
    if (parsed->is_null()) {
        return none();
    }
    if (parsed->is_object()) {
        row = &*parsed;
    } else if (parsed->is_array()) {
        if (parsed->empty()) return none();
        if (!parsed->front().is_object()) {
            return std::unexpected(std::string("get_email_change_status: row is not an object"));
        }
        row = &parsed->front();
    } else {
        return std::unexpected(std::string("get_email_change_status: answer is neither an object nor a list"));
    }

    EmailChangeStatus status;
    if (const auto it = row->find("pending_email"); it != row->end() && !it->is_null()) {
        if (!it->is_string()) {
            return std::unexpected(std::string("get_email_change_status: pending_email is not text"));
        }
        status.pendingEmail = it->get<std::string>();
    }
    if (const auto it = row->find("confirm_status"); it != row->end() && it->is_number_integer()) {
        const auto value = it->get<long long>();
        // Checked before narrowing: 2147483648 does not fit an int and leaves the state at 0.
        if (value >= INT32_MIN && value <= INT32_MAX) status.confirmStatus = static_cast<int>(value);
    }
    if (const auto it = row->find("sent_at"); it != row->end() && it->is_string()) {
        status.sentAt = CoreJSON::parseDate(it->get<std::string>());
    }
    return status;
}

}  // namespace kavrel
