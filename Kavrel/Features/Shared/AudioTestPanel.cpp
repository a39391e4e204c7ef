/*
 * Builds three cards for checking the microphone, the output and the computer's sound, and keeps
 * them in step with the app model and a private tester. Model and tester signals end in a few
 * refresh methods that read the current state afresh, so the signals' own values are mostly
 * ignored. A picker choice goes to the model first and comes back as a selection signal, which
 * refills the pickers and then moves the running audio. Showing the panel, activating the
 * application and changes of recording phase decide when the testers start and stop.
 */
#include "Kavrel/Features/Shared/AudioTestPanel.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/Features/Shared/DevicePicker.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

AudioTestPanel::AudioTestPanel(AppModel& model, QWidget* parent)
    : AudioTestPanel(model, AudioTestController::Services::process(), parent) {}

// The tester is made before the body runs, because the body connects to its signals and
// refreshMeters reads its levels. It has the panel as QObject parent, so nothing here deletes it.
AudioTestPanel::AudioTestPanel(AppModel& model, AudioTestController::Services services, QWidget* parent)
    : QWidget(parent), model_(model), tester_(new AudioTestController(std::move(services), this)) {
    setObjectName(QStringLiteral("audioTestPanel"));
    KavrelCopy& copy = KavrelCopy::shared();
    // The state signal reports only later changes, so the starting value must be read here.
    // Otherwise a panel built while another application is in front would start its testers when
    // shown.
    applicationActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // The starting ids are the baseline for microphoneChanged and outputChanged, which ignore a
    // signal that brings the id they already hold.
    microphoneId_ = model.selectedMicrophoneId();
    outputId_ = model.selectedOutputId();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Microphone.
    microphonePicker_ = new DevicePicker(copy.text("mac.audio_microphone"));
    microphonePicker_->setObjectName(QStringLiteral("audioTestMicrophonePicker"));
    auto* microphoneBody = new QWidget;
    auto* microphoneColumn = new QVBoxLayout(microphoneBody);
    microphoneColumn->setContentsMargins(0, 0, 0, 0);
    microphoneColumn->setSpacing(12);
    microphoneMeter_ = new LevelMeter(0, KavrelColor::controlAccent);
    microphoneMeter_->setObjectName(QStringLiteral("audioTestMicrophoneMeter"));
    microphoneHint_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    microphoneHint_->setObjectName(QStringLiteral("audioTestMicrophoneHint"));
    microphoneHint_->setWrapping(true);
    microphoneColumn->addWidget(microphoneMeter_);
    microphoneColumn->addWidget(microphoneHint_);
    layout->addWidget(card(Lucide::mic, copy.text("mac.audio_microphone"), microphonePicker_, microphoneBody));

    // Output.
    outputPicker_ = new DevicePicker(copy.text("mac.audiotest_output"));
    outputPicker_->setObjectName(QStringLiteral("audioTestOutputPicker"));
    auto* toneRow = new QWidget;
    auto* toneLayout = new QHBoxLayout(toneRow);
    toneLayout->setContentsMargins(0, 0, 0, 0);
    toneLayout->setSpacing(12);
    toneButton_ = new KavrelButton(copy.text("mac.audiotest_play"), SecondaryButtonStyle{});
    toneButton_->setObjectName(QStringLiteral("audioTestToneButton"));
    toneButton_->setAccessibleName(copy.text("mac.audiotest_play"));
    auto* toneHint = new KavrelLabel(copy.text("mac.audiotest_playing_hint"), KavrelTextStyle::caption,
                                     KavrelColor::textSecondary);
    toneHint->setWrapping(true);
    toneLayout->addWidget(toneButton_);
    toneLayout->addWidget(toneHint, 1, Qt::AlignVCenter);
    layout->addWidget(card(Lucide::volume2, copy.text("mac.audiotest_output"), outputPicker_, toneRow));
    connect(toneButton_, &QAbstractButton::clicked, this, [this] { tester_->playTestTone(); });
    // The button is disabled while the tone plays and enabled by the same signal when it ends. The
    // lambda keeps a reference to the shared copy object, not to a local, so that object has to
    // outlive the panel.
    connect(tester_, &AudioTestController::playingTestSoundChanged, this, [this, &copy](bool playing) {
        const QString label = copy.text(playing ? "mac.audiotest_playing" : "mac.audiotest_play");
        toneButton_->setText(label);
        toneButton_->setAccessibleName(label);
        toneButton_->setEnabled(!playing);
    });

    // Computer sound.
    auto* permissionHolder = new QWidget;
    // The slot stays in the card for good; refreshPermission swaps the one widget inside it.
    permissionSlot_ = new QHBoxLayout(permissionHolder);
    permissionSlot_->setContentsMargins(0, 0, 0, 0);
    auto* systemBody = new QWidget;
    auto* systemColumn = new QVBoxLayout(systemBody);
    systemColumn->setContentsMargins(0, 0, 0, 0);
    systemColumn->setSpacing(12);
    systemMeter_ = new LevelMeter(0, KavrelColor::controlAccent);
    systemMeter_->setObjectName(QStringLiteral("audioTestSystemMeter"));
    systemHint_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    systemHint_->setObjectName(QStringLiteral("audioTestSystemHint"));
    systemHint_->setWrapping(true);
    systemColumn->addWidget(systemMeter_);
    systemColumn->addWidget(systemHint_);
    layout->addWidget(card(Lucide::audioWaveform, copy.text("mac.audio_system"), permissionHolder, systemBody));

    // Everything is filled once by hand, since the connections below only report later changes.
    // All the widgets these three touch must exist by now.
    fillPickers();
    refreshPermission();
    refreshMeters();

    connect(&model, &AppModel::microphonesChanged, this, [this] { fillPickers(); });
    connect(&model, &AppModel::outputsChanged, this, [this] { fillPickers(); });
    // The picker is refilled even when the id turns out unchanged; microphoneChanged then decides
    // whether any audio has to move.
    connect(&model, &AppModel::selectedMicrophoneIdChanged, this, [this] {
        fillPickers();
        microphoneChanged();
    });
    connect(&model, &AppModel::selectedOutputIdChanged, this, [this] {
        fillPickers();
        outputChanged();
    });
    connect(&model, &AppModel::systemAudioPermissionChanged, this, [this] { refreshPermission(); });
    connect(&model, &AppModel::phaseChanged, this, [this] { phaseChanged(); });
    connect(&model.levels(), &AudioLevelsModel::micLevelChanged, this, [this] { refreshMeters(); });
    model.levels().showsLevels(this);
    connect(&model.levels(), &AudioLevelsModel::systemLevelChanged, this, [this] { refreshMeters(); });
    connect(tester_, &AudioTestController::micLevelChanged, this, [this] { refreshMeters(); });
    connect(tester_, &AudioTestController::systemLevelChanged, this, [this] { refreshMeters(); });
    // The computer-sound meter depends on whether the probe runs as well as on its level, so a
    // probe that stops must also trigger a redraw.
    connect(tester_, &AudioTestController::systemProbeActiveChanged, this, [this] { refreshMeters(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });

    // QComboBox emits activated only for a user's choice, not for changes made by code. Refilling
    // the pickers therefore never writes a selection back to the model, and the two cannot chase
    // each other.
    connect(microphonePicker_, &QComboBox::activated, this, [this](int index) {
        model_.setSelectedMicrophoneId(microphonePicker_->idAt(index));
    });
    connect(outputPicker_, &QComboBox::activated, this, [this](int index) {
        model_.setSelectedOutputId(outputPicker_->idAt(index));
    });
}

// As a child object the tester is destroyed in the base class destructor, after this class's own
// members are gone. Stopping it here means that a change signal sent by the stop still finds the
// meters and the model reference usable.
AudioTestPanel::~AudioTestPanel() {
    // Stopped while the model is still there to read; the tester itself goes with its parent.
    tester_->stopMicMonitor();
    tester_->stopSystemProbe();
}

// The widgets are created without a parent and get one as they enter a layout or the card. The
// caller has to put the returned card into a layout as well, which then gives it an owner.
QWidget* AudioTestPanel::card(Lucide icon, const QString& title, QWidget* control, QWidget* body) {
    auto* card = new KavrelCard(20);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new KavrelIcon(icon, 16, KavrelColor::textPrimary));
    header->addWidget(new KavrelLabel(title, KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                      KavrelColor::textPrimary));
    // The stretch takes up the spare width, so the control sits at the far end of the header, away
    // from the title.
    header->addStretch(1);
    header->addWidget(control);
    column->addLayout(header);
    column->addWidget(body);
    card->addContent(content);
    return card;
}

// Refills both lists together with the model's selection, so it can answer any device or selection
// signal, whichever picker it concerns.
void AudioTestPanel::fillPickers() {
    microphonePicker_->setDevices(model_.microphones(), model_.selectedMicrophoneId());
    outputPicker_->setDevices(model_.outputs(), model_.selectedOutputId());
}

// Shows a tag when the permission is granted and an enable button for every other state, and picks
// the hint under the meter to match. It builds a new control on each call.
void AudioTestPanel::refreshPermission() {
    KavrelCopy& copy = KavrelCopy::shared();
    const bool granted = model_.systemAudioPermission() == PermissionState::granted;
    // Null only on the first call, from the constructor.
    if (permissionControl_) {
        permissionSlot_->removeWidget(permissionControl_);
        // The old control may be the very button whose click led here through the permission
        // request. Deferred deletion keeps it alive until its click handler has returned; deleting
        // it at once would pull it away from under that handler.
        permissionControl_->deleteLater();
    }
    if (granted) {
        permissionControl_ = new PillTag(copy.text("account.status_active"), KavrelColor::controlAccent, true);
        permissionControl_->setObjectName(QStringLiteral("audioTestSystemActive"));
    } else {
        auto* enable = new KavrelButton(copy.text("mac.enable"), SecondaryButtonStyle{});
        enable->setObjectName(QStringLiteral("audioTestEnableSystem"));
        enable->setAccessibleName(copy.text("mac.enable"));
        // The probe comes back by the usual rules, on the next appearance or activation.
        connect(enable, &QAbstractButton::clicked, this, [this] { model_.requestSystemAudioPermission(); });
        permissionControl_ = enable;
    }
    // Entering the layout gives the control its parent, so this must come before show(): a widget
    // without a parent would open as a window of its own.
    permissionSlot_->addWidget(permissionControl_);
    // Qt does not show a child at once when it joins a parent that is already visible, which is
    // the case when the permission changes while the panel is open.
    permissionControl_->show();
    systemHint_->setText(copy.text(granted ? "mac.audiotest_play_hint" : "mac.audiotest_no_system"));
}

// Picks one source for both meters: the recording's levels while it captures, the tester's
// otherwise. Being called for signals of either source is harmless, because the phase is looked up
// each time.
void AudioTestPanel::refreshMeters() {
    KavrelCopy& copy = KavrelCopy::shared();
    if (capturing()) {
        microphoneMeter_->setLevel(model_.levels().micLevel());
        systemMeter_->setLevel(model_.levels().systemLevel());
    } else {
        microphoneMeter_->setLevel(tester_->micLevel());
        // Without a running probe the meter reads 0, whatever level the tester last held.
        systemMeter_->setLevel(tester_->systemProbeActive() ? tester_->systemLevel() : 0);
    }
    microphoneHint_->setText(copy.text(capturing() ? "mac.audiotest_live_level" : "mac.audiotest_mic_hint"));
}

// Microphone changes test the paused phase separately, so do not count on this one to cover it.
bool AudioTestPanel::capturing() const { return isCapturing(model_.phase()); }

// Callers make sure that the panel is visible; only the recording phase and the application state
// are tested here.
void AudioTestPanel::startTestersIfIdle() {
    if (capturing() || !applicationActive_) {
        return;
    }
    if (!tester_->micActive()) {
        tester_->startMicMonitor(model_.selectedMicrophoneId());
    }
    // startSystemProbe stops a probe before starting another, so without this test each repeated
    // show event would interrupt a working one.
    if (!tester_->systemProbeActive()) {
        // The argument permits the fallback monitor when the environment switches the tap off.
        tester_->startSystemProbe(true);
    }
}

void AudioTestPanel::stopTesters() {
    tester_->stopMicMonitor();
    tester_->stopSystemProbe();
}

// Qt also sends this when a minimised window comes back, so it may arrive many times in the
// panel's life. If the application is not active yet, nothing starts and applicationStateChanged
// does it later.
void AudioTestPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startTestersIfIdle();
}

void AudioTestPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTesters();
}

// Folds Qt's states into active or not. Going from active to inactive and then to hidden stops the
// testers at the first step; the second leaves the flag at false and returns early.
void AudioTestPanel::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active == applicationActive_) {
        return;
    }
    // Stored before the start below, because startTestersIfIdle refuses to run while the flag is
    // false.
    applicationActive_ = active;
    if (active) {
        if (isVisible()) startTestersIfIdle();
    } else if (!capturing()) {
        // While a recording captures there is nothing to stop: phaseChanged did so when the
        // capture began.
        stopTesters();
    }
}

void AudioTestPanel::phaseChanged() {
    // The testers come back only on the next appearance or activation.
    if (capturing()) {
        stopTesters();
    }
    // Needed in both directions, since the meters and the microphone hint change their source with
    // the phase even if no new level arrives.
    refreshMeters();
}

void AudioTestPanel::microphoneChanged() {
    const std::string id = model_.selectedMicrophoneId();
    if (id == microphoneId_) {
        return;
    }
    // Remembered before acting, so that another signal with the same id ends at the test above.
    microphoneId_ = id;
    // Read once, so that the decisions below rest on the same phase.
    const RecordingPhase phase = model_.phase();
    // A paused or interrupted recording keeps its microphone too: it resumes on the one the
    // user chose here.
    if (isCapturing(phase) || isPaused(phase)) {
        // The id is captured by value, so the action does not depend on this panel or on a later
        // selection.
        model_.runCoordinatorAction([id](RecordingCoordinator& coordinator) { coordinator.switchMicrophone(id); });
    }
    if (!isCapturing(phase)) {
        tester_->startMicMonitor(id);
    }
}

void AudioTestPanel::outputChanged() {
    const std::string id = model_.selectedOutputId();
    if (id == outputId_) {
        return;
    }
    // Stored even when empty. Going from one device to none and back to the same device therefore
    // counts as a change and switches again.
    outputId_ = id;
    // An empty id names no device, so there is nothing to switch to.
    if (id.empty()) {
        return;
    }
    if (capturing()) {
        model_.runCoordinatorAction([id](RecordingCoordinator& coordinator) { coordinator.switchOutput(id); });
        // The coordinator makes the switch for a capturing recording, so the direct call to the
        // recorder below must not run as well.
        return;
    }
    // Makes it the default output, where the test tone plays; a failure changes nothing.
    switches_.start([recorder = model_.env().recorder(), id] { (void)recorder->switchOutputDevice(id); });
}

}  // namespace kavrel
