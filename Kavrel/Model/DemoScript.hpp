#pragma once

#include <string>

namespace kavrel {

class AppModel;

/// Drives the application unattended to one screen of the onboarding or the recording flow,
/// named by the script value ("welcome", "referral", "record", "success", "statuskaart", …).
/// Runs once, on a worker task of the model, and works only through what the screens use.
class DemoScript {
public:
    static void start(AppModel& model, std::string value);

private:
    DemoScript(AppModel& model, std::string value) : model_(model), value_(std::move(value)) {}
    void run();
    void runRecordingPath();
    void wait(double seconds);
    void signIn();
    /// Reads the mirrored phase up to `attempts` times, 0.5 s apart, until it is `phase`.
    template <typename Phase>
    void waitForPhase(Phase phase, int attempts);

    AppModel& model_;
    const std::string value_;
};

}  // namespace kavrel
