#pragma once

#include "Kavrel/DesignSystem/Lucide.hpp"
#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Kavrel/Model/BackgroundTasks.hpp"

#include <QWidget>

class QHBoxLayout;

namespace kavrel {

class AppModel;
class DevicePicker;
class KavrelButton;
class KavrelLabel;
class LevelMeter;

/// Three cards in which a user checks the microphone, the output and the computer's own sound:
/// level meters, device pickers, a test tone and the computer-sound switch. Owns its tester and
/// runs it only while the panel is shown, the application is active and no recording captures;
/// while one captures, the meters show the recording's own levels and a device change goes to
/// the recording.
class AudioTestPanel final : public QWidget {
    Q_OBJECT
public:
    explicit AudioTestPanel(AppModel& model, QWidget* parent = nullptr);
    AudioTestPanel(AppModel& model, AudioTestController::Services services, QWidget* parent = nullptr);
    ~AudioTestPanel() override;

    AudioTestController& tester() { return *tester_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* card(Lucide icon, const QString& title, QWidget* control, QWidget* body);
    void fillPickers();
    void refreshPermission();
    void refreshMeters();
    void startTestersIfIdle();
    void stopTesters();
    void applicationStateChanged(Qt::ApplicationState state);
    void phaseChanged();
    void microphoneChanged();
    void outputChanged();
    bool capturing() const;

    AppModel& model_;
    AudioTestController* tester_;
    BackgroundTasks switches_;
    bool applicationActive_ = true;
    std::string microphoneId_;
    std::string outputId_;

    DevicePicker* microphonePicker_ = nullptr;
    DevicePicker* outputPicker_ = nullptr;
    LevelMeter* microphoneMeter_ = nullptr;
    LevelMeter* systemMeter_ = nullptr;
    KavrelLabel* microphoneHint_ = nullptr;
    KavrelLabel* systemHint_ = nullptr;
    KavrelButton* toneButton_ = nullptr;
    QHBoxLayout* permissionSlot_ = nullptr;
    QWidget* permissionControl_ = nullptr;
};

}  // namespace kavrel
