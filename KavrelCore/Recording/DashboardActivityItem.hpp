#pragma once

#include "KavrelCore/Recording/DashboardActivityPhase.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One recording handed to the backend, as the dashboard lists it until its report is delivered.
/// Its identity in lists is `id`.
struct DashboardActivityItem {
    /// Most characters of a meeting name.
    static constexpr std::size_t meetingNameLimit = 160;

    std::string id;
    std::string recordingId;
    std::optional<std::string> meetingId;
    std::string meetingName;
    Date submittedAt;
    DashboardActivityPhase phase = DashboardActivityPhase::submitted;
    std::optional<Date> deliveredAt;
    std::optional<std::int64_t> recipientCount;
    bool slow = false;
    Date updatedAt;

    DashboardActivityItem() = default;
    /// Trims white space and line breaks from both ends of the meeting name and keeps at most its
    /// first 160 user-perceived characters.
    DashboardActivityItem(std::string id, std::string recordingId, std::optional<std::string> meetingId,
                          std::string_view meetingName, Date submittedAt, DashboardActivityPhase phase,
                          std::optional<Date> deliveredAt, std::optional<std::int64_t> recipientCount, bool slow,
                          Date updatedAt);

    /// The first 160 user-perceived characters of `name`, white space kept.
    static std::string clippedName(std::string_view name);

    bool operator==(const DashboardActivityItem&) const = default;
};

/// Camel-case keys; "meetingId", "deliveredAt" and "recipientCount" left out when absent; dates
/// as whole-second UTC texts.
void to_json(nlohmann::json& json, const DashboardActivityItem& item);
/// Every key but the three optional ones is required; dates must carry no fraction of a second.
/// Throws on anything else.
void from_json(const nlohmann::json& json, DashboardActivityItem& item);

}  // namespace kavrel
