#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <array>
#include <string>
#include <string_view>

namespace kavrel::TemplatePreviewDemo {

/// Start time of the demo meeting.
inline constexpr std::string_view tijd = "14:30";
/// Duration of the demo meeting.
inline constexpr std::string_view duur = "32 min";
/// First names of the demo participants; the demo action items refer to them by position.
inline constexpr std::array<std::string_view, 3> deelnemers = {"Lotte", "Daan", "Noor"};

/// The day before `nu` in the Gregorian calendar of the time zone `timeZoneId` (an IANA id
/// such as "Europe/Amsterdam"), as "9-3-2025, 14:30".
std::string demoDatumTijd(Date nu, std::string_view timeZoneId);
/// The same day as "transcriptie-09-03.txt".
std::string demoBijlage(Date nu, std::string_view timeZoneId);

}  // namespace kavrel::TemplatePreviewDemo
