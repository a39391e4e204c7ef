#pragma once

#include "Kavrel/Features/Shared/ExternalLink.hpp"

#include <functional>

namespace kavrel {

class AudioTestController;

/// What the main window's screens need of the application beyond the model: the user's own
/// update check (the same as the application's update command), the opening of links and the
/// level tester of the dashboard's sound sources (none given: one over the process's audio).
struct MainWindowHooks {
    std::function<void()> checkForUpdates;
    ExternalLinkOpener openLink = desktopExternalLinkOpener();
    std::function<AudioTestController*()> makeLevelTester;
};

}  // namespace kavrel
