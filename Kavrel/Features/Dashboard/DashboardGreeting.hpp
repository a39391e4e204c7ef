#pragma once

#include "KavrelCore/Account/UserProfile.hpp"

#include <QString>
#include <optional>
#include <string_view>

namespace kavrel {

/// The dashboard's greeting by time of day and first name.
namespace DashboardGreeting {

/// The catalogue key for an hour of the day (0 to 23): morning before 12, afternoon before 18,
/// evening from 18 on.
std::string_view keyForHour(int hour);
/// The first word of the profile's full name; "daar" without one.
QString firstName(const std::optional<UserProfile>& profile);
/// The whole greeting: "<greeting>," and on the next line "<first name>.".
QString text(int hour, const std::optional<UserProfile>& profile);

}  // namespace DashboardGreeting

}  // namespace kavrel
