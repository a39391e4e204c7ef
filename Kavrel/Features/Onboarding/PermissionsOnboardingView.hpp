#pragma once

#include "Kavrel/DesignSystem/Lucide.hpp"
#include "Kavrel/Model/BackgroundTasks.hpp"
#include "KavrelCore/Recording/PermissionState.hpp"

#include <QWidget>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelButton;

/// The onboarding step that checks what recording needs: a microphone, the computer's sound and
/// the capture of a call's sound. Each row shows whether it is available (the device exists and
/// opens) and can ask again; the user goes on to the audio test once the microphone works, with
/// or without the computer's sound. Follows the model's three states and keeps none of its own.
class PermissionsOnboardingView final : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsOnboardingView(AppModel& model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    QWidget* row(const char* name, Lucide icon, const char* title, const char* detail, PermissionState state,
                 bool enabled, std::function<void()> action);
    void requestMicrophone();
    void requestAudioCapture();
    void refreshButtons();

    AppModel& model_;
    BackgroundTasks requests_;
    QVBoxLayout* rows_ = nullptr;
    KavrelButton* continue_ = nullptr;
    KavrelButton* micOnly_ = nullptr;
};

}  // namespace kavrel
