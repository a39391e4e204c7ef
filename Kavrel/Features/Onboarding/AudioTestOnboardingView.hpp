#pragma once

#include "Kavrel/Features/Shared/AudioTestController.hpp"

#include <QWidget>

namespace kavrel {

class AppModel;
class AudioTestPanel;

/// The onboarding's audio test: the audio test panel under a title, then on to the
/// questionnaire when it is still pending, else into the app. Keeps no state of its own.
class AudioTestOnboardingView final : public QWidget {
    Q_OBJECT
public:
    explicit AudioTestOnboardingView(AppModel& model, QWidget* parent = nullptr);
    AudioTestOnboardingView(AppModel& model, AudioTestController::Services services, QWidget* parent = nullptr);

    AudioTestPanel* panel() const { return panel_; }

private:
    AudioTestPanel* panel_;
};

}  // namespace kavrel
