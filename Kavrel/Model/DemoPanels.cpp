/*
 * Runs each demonstration as one worker task that sleeps and polls there, then does its single
 * action on the UI thread. The tasks share one wait and differ in its poll limit, its settling
 * time and the action. They capture `this`, so the object has to outlive them.
 */
#include "Kavrel/Model/DemoPanels.hpp"

#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/Clock.hpp"

namespace kavrel {

DemoPanels::DemoPanels(AppModel& model, std::shared_ptr<Clock> clock) : model_(model), clock_(std::move(clock)) {}

void DemoPanels::wait(double seconds) { (void)clock_->sleep(seconds); }

void DemoPanels::waitForUser(int polls, double settle) {
    wait(2);
    // At 0.1 s a poll, 120 polls wait up to about 12 s and 80 up to about 8 s.
    for (int i = 0; i < polls; ++i) {
        auto signedIn = model_.onUiThread([this] { return model_.isSignedIn(); });
        // No answer from the UI thread ends the polling just as a signed-in user does; the
        // settling wait still follows.
        if (!signedIn || *signedIn) break;
        wait(0.1);
    }
    wait(settle);
}

void DemoPanels::startMeetingPrompt(std::string app) {
    model_.tasks_.start([this, app = std::move(app)] {
        waitForUser(120, 0.5);
        model_.onUiThread([this, app] {
            // The same call a real detection makes; the model decides whether to prompt.
            if (model_.desktop_.detection.simulateDetection) model_.desktop_.detection.simulateDetection(app);
        });
    });
}

void DemoPanels::startMenuBarPanel() {
    model_.tasks_.start([this] {
        waitForUser(120, 1.5);
        model_.onUiThread([this] {
            if (!model_.desktop_.makeMenuBarPanel) return;
            model_.demoMenuBarPanel_ = model_.desktop_.makeMenuBarPanel(model_);
        });
    });
}

void DemoPanels::startSection(std::string value) {
    model_.tasks_.start([this, value = std::move(value)] {
        waitForUser(80, 0.5);
        model_.onUiThread([this, value] {
            if (value == "team" || value == "templates") {
                // Templates are a tab of the team section, which picks it by itself.
                model_.setRequestedSection(SidebarSection::team);
                return;
            }
            constexpr std::string_view prefix = "settings-";
            if (!value.starts_with(prefix)) return;
            // For "settings-audio" the name looked up is "audio"; an unknown page leaves the
            // window as it is.
            const auto page = settingsSectionFromPageName(std::string_view(value).substr(prefix.size()));
            if (!page) return;
            model_.setRequestedSettingsSection(*page);
            model_.setRequestedSection(SidebarSection::settings);
        });
    });
}

}  // namespace kavrel
