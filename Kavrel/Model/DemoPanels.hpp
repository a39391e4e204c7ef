#pragma once

#include <memory>
#include <string>

namespace kavrel {

class AppModel;
class Clock;

/// The demonstrations that put one piece of the desktop on screen without its real trigger:
/// the meeting prompt, the menu-bar popover as a free panel, and a section or settings page of
/// the main window. Each waits 2 s, then up to a limit for a signed-in user, settles, and acts
/// whether or not a user signed in. They run on the model's worker tasks.
class DemoPanels {
public:
    DemoPanels(AppModel& model, std::shared_ptr<Clock> clock);

    void startMeetingPrompt(std::string app);
    void startMenuBarPanel();
    void startSection(std::string value);

private:
    /// The common wait: 2 s, then every 0.1 s up to `polls` times for a signed-in user, then
    /// `settle` seconds.
    void waitForUser(int polls, double settle);
    void wait(double seconds);

    AppModel& model_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace kavrel
