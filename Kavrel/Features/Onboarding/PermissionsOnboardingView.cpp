/*
 * Builds the permissions step as a title, one row for each permission and two buttons, and keeps
 * them in line with the model. A click on a row starts a request whose result goes into the model,
 * not into this view. The model's change signals then run rebuildRows() and refreshButtons(),
 * which read the current states afresh, so a change made elsewhere shows up the same way.
 * Microphone permission is the gate: until it is granted, the other rows' buttons and the continue
 * button are disabled and the microphone-only button is hidden.
 */
#include "Kavrel/Features/Onboarding/PermissionsOnboardingView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/V7StatusRow.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/MainThread.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// Can be called again on the same widget: Qt deletes the previous effect when a new one is set, so
// repeated refreshes replace the opacity instead of stacking it.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

}  // namespace

PermissionsOnboardingView::PermissionsOnboardingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("permissionsOnboardingView"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new OnboardingFrame(480);
    outer->addWidget(frame);

    frame->addFlexibleSpace(24);
    // The last argument of each add() is its place in the entrance: title 0, rows 1, and 2 for
    // both buttons, so those two come in together.
    frame->add(new V7Title(copy.text("mac.audio_setup_title"), QStringLiteral("."), copy.text("mac.perm_title"), 28,
                           true, 20),
               0, 0);
    auto* rows = new QWidget;
    rows_ = new QVBoxLayout(rows);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    frame->add(rows, 8, 1);
    frame->column()->addSpacing(24);

    continue_ = new KavrelButton(copy.text("mac.perm_continue_audiotest"), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    continue_->setObjectName(QStringLiteral("permissionsContinue"));
    continue_->setAccessibleName(copy.text("mac.perm_continue_audiotest"));
    connect(continue_, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::audioTest()); });
    frame->add(continue_, 0, 2);
    micOnly_ = new KavrelButton(copy.text("mac.perm_mic_only"), V7GhostButtonStyle{});
    micOnly_->setObjectName(QStringLiteral("permissionsMicOnly"));
    micOnly_->setAccessibleName(copy.text("mac.perm_mic_only"));
    // Turns system audio off before changing the step, so the audio test is not reached with the
    // old mode still set. The continue button leaves the mode as it is.
    connect(micOnly_, &QAbstractButton::clicked, this, [this] {
        model_.setSystemAudioMode(SystemAudioMode::off);
        model_.setOnboardingStep(OnboardingStep::audioTest());
    });
    frame->add(micOnly_, 4, 2);
    frame->addFlexibleSpace(24);

    // One loop can serve the three signals because they share one member-pointer type; a signal
    // with other parameters would need its own connect.
    for (auto signal : {&AppModel::micPermissionChanged, &AppModel::systemAudioPermissionChanged,
                        &AppModel::audioCapturePermissionChanged}) {
        // Both parts are refreshed whichever state changed, because the microphone state also
        // decides whether the other rows' buttons are enabled.
        connect(&model, signal, this, [this] {
            rebuildRows();
            refreshButtons();
        });
    }
    // The signals only report later changes, so the first content has to be filled in here.
    rebuildRows();
    refreshButtons();
}

void PermissionsOnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The audio test that follows shows the current devices.
    model_.refreshDevices();
}

void PermissionsOnboardingView::rebuildRows() {
    LayoutContent::clear(rows_);
    const bool micGranted = model_.micPermission() == PermissionState::granted;
    rows_->addWidget(row("permissionMicrophone", Lucide::mic, "mac.perm_mic_title", "mac.perm_mic_sub",
                         model_.micPermission(), true, [this] { requestMicrophone(); }));
    rows_->addWidget(row("permissionSystemAudio", Lucide::volume2, "mac.perm_system_title", "mac.perm_system_sub",
                         model_.systemAudioPermission(), micGranted, [this] { model_.requestSystemAudioPermission(); }));
    // This row disappears once granted, whereas the microphone and system audio rows stay and show
    // a check mark.
    if (model_.audioCapturePermission() != PermissionState::granted) {
        rows_->addWidget(row("permissionAudioCapture", Lucide::phone, "mac.perm_audiocapture_title",
                             "mac.perm_audiocapture_sub", model_.audioCapturePermission(), micGranted,
                             [this] { requestAudioCapture(); }));
    }
}

// Returns a row without a parent; the caller must add it to a layout, which takes it over. `name`
// is also the stem of the object names: "permissionMicrophone" gives "permissionMicrophoneGranted"
// for the check mark or "permissionMicrophoneRequest" for the button. When the state is granted,
// `enabled` and `action` are not used.
QWidget* PermissionsOnboardingView::row(const char* name, Lucide icon, const char* title, const char* detail,
                                        PermissionState state, bool enabled, std::function<void()> action) {
    KavrelCopy& copy = KavrelCopy::shared();
    QWidget* trailing = nullptr;
    if (state == PermissionState::granted) {
        trailing = new KavrelIcon(Lucide::check, 18, KavrelColor::textPrimary);
        trailing->setObjectName(QString::fromLatin1(name) + QStringLiteral("Granted"));
    } else {
        // Refused here means no such device opens: there is no system setting to send the user
        // to, so the row offers to look again once a device is connected.
        const bool refused = state == PermissionState::denied;
        auto* button = refused ? new KavrelButton(copy.text("mac.perm_enable"), SecondaryButtonStyle{})
                               : new KavrelButton(copy.text("mac.perm_enable"), PrimaryButtonStyle{});
        button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Request"));
        button->setAccessibleName(copy.text("mac.perm_enable"));
        button->setEnabled(enabled);
        if (!enabled) setOpacity(button, 0.5);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        trailing = button;
    }
    auto* line = new V7StatusRow(QString(), copy.text(title), copy.text(detail), state == PermissionState::granted, icon,
                                 trailing);
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

void PermissionsOnboardingView::requestMicrophone() {
    // The task captures the recorder and the model but not this view, so it touches no widget. The
    // new state is posted to the model instead of being set inside the task, and the model's
    // signal brings it back to the rows.
    requests_.start([recorder = model_.env().recorder(), model = &model_] {
        const PermissionState state = recorder->requestMicrophonePermission();
        postTo(model, [model, state] { model->setMicPermission(state); });
    });
}

void PermissionsOnboardingView::requestAudioCapture() {
    requests_.start([recorder = model_.env().recorder(), model = &model_] {
        const PermissionState state = recorder->requestAudioCapturePermission();
        postTo(model, [model, state] { model->setAudioCapturePermission(state); });
    });
}

void PermissionsOnboardingView::refreshButtons() {
    const bool micGranted = model_.micPermission() == PermissionState::granted;
    continue_->setEnabled(micGranted);
    setOpacity(continue_, micGranted ? 1.0 : 0.6);
    // Offered only when there is a real choice: with the microphone granted and system audio not
    // granted it shows, and once both are granted it hides again.
    micOnly_->setVisible(micGranted && model_.systemAudioPermission() != PermissionState::granted);
}

}  // namespace kavrel
