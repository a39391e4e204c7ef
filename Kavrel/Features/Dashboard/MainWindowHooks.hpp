#pragma once

#include "Kavrel/Features/Dashboard/ExternalLink.hpp"

#include <functional>

namespace kavrel {

/// What the main window's screens need of the application beyond the model: the user's own
/// update check (the same as the application's update command) and the opening of links.
struct MainWindowHooks {
    std::function<void()> checkForUpdates;
    ExternalLinkOpener openLink = desktopExternalLinkOpener();
};

}  // namespace kavrel
