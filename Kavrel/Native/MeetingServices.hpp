#pragma once

#include "Kavrel/Native/DesktopWindowSource.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The meeting applications and browsers meeting detection knows, and the browser window titles
/// that name a meeting service.
namespace MeetingServices {

/// A native meeting application: the identifier prefix the rest of the app knows it by and its
/// display name, in detection priority order.
struct MeetingApp {
    std::string prefix;
    std::string name;
};

const std::vector<MeetingApp>& meetingApps();
/// True when the application is the meeting application of `prefix` (its Linux names).
bool isMeetingApp(const MeetingApp& app, const DesktopApplication& application);
/// True when the application is one of the browsers whose titles are read.
bool isBrowser(const DesktopApplication& application);
/// The lower-case window classes and executable names of those browsers.
const std::vector<std::string>& browserNames();

/// The meeting service a browser window title names, if any.
std::optional<std::string> serviceFromTitle(std::string_view title);

}  // namespace MeetingServices

}  // namespace kavrel
