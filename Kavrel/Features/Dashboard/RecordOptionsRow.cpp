/*
 * Keeps two source bars in step with the model and runs a level tester for their meters. Model
 * changes arrive as signals: refresh rebuilds titles and menus, and syncMonitor decides from
 * phase, permissions, application state and painting whether the microphone monitor and the system
 * probe should run. Menu choices go to the model, and the bars follow through its signals. Tester
 * signals only update the meters. Nothing is opened until a paint has followed the latest show,
 * and hiding the row stops both streams.
 */
#include "Kavrel/Features/Dashboard/RecordOptionsRow.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QGuiApplication>
#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel {

namespace {

bool applicationIsActive() {
    // Without an application object there is no state to ask, and the row counts as being in
    // front.
    return !qApp || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace

RecordOptionsRow::RecordOptionsRow(AppModel& model, AudioTestController* monitor, QWidget* parent)
    : QWidget(parent), model_(model), monitor_(monitor), appActive_(applicationIsActive()) {
    setObjectName(QStringLiteral("recordOptionsRow"));
    setMaximumWidth(maxWidth);
    // The row becomes the tester's parent and so deletes it. The pointer is a guarded one and may
    // be null, in which case the row works without meters.
    if (monitor_) monitor_->setParent(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    micBar_ = new AudioSourceBar(Lucide::mic, QString(), AudioSourceBar::MeterSource::none(), {});
    micBar_->setObjectName(QStringLiteral("optionsMicrophoneBar"));
    systemBar_ = new AudioSourceBar(Lucide::volume2, QString(), AudioSourceBar::MeterSource::none(), {});
    systemBar_->setObjectName(QStringLiteral("optionsSystemAudioBar"));
    column->addWidget(micBar_);
    column->addWidget(systemBar_);

    // These signals change only what the bars say and offer, so the running monitors are left
    // alone.
    for (auto signal : {&AppModel::microphonesChanged, &AppModel::systemSourcesChanged,
                        &AppModel::selectedSystemSourceIdChanged}) {
        connect(&model_, signal, this, &RecordOptionsRow::refresh);
    }
    auto sync = [this] {
        refresh();
        syncMonitor(false);
    };
    // These can also decide whether a monitor may run at all, so the tester is synchronised after
    // the bars.
    for (auto signal : {&AppModel::phaseChanged, &AppModel::systemAudioModeChanged, &AppModel::micPermissionChanged,
                        &AppModel::audioCapturePermissionChanged}) {
        connect(&model_, signal, this, sync);
    }
    connect(&model_, &AppModel::selectedMicrophoneIdChanged, this, [this] {
        refresh();
        // Only another device moves the monitor; choosing the same one leaves it running.
        syncMonitor(model_.selectedMicrophoneId() != monitoredMicrophone_);
    });
    if (qApp) {
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            setApplicationActive(state == Qt::ApplicationActive);
        });
    }
    if (monitor_) {
        connect(monitor_, &AudioTestController::micLevelChanged, this, &RecordOptionsRow::refreshMeters);
        connect(monitor_, &AudioTestController::systemLevelChanged, this, &RecordOptionsRow::refreshMeters);
        connect(monitor_, &AudioTestController::micActiveChanged, this, &RecordOptionsRow::refreshMeters);
        connect(monitor_, &AudioTestController::systemProbeActiveChanged, this, &RecordOptionsRow::refreshMeters);
    }
    refresh();
}

// Runs while the row and its bars are still whole, so signals sent by the tester as it stops still
// find a valid receiver; the tester itself is deleted later, with the other children.
RecordOptionsRow::~RecordOptionsRow() { stopMonitors(); }

AudioSourceBar::MeterSource RecordOptionsRow::micMeter() const {
    // No meter, rather than one at zero, when the tester isn't listening or a recording is under
    // way.
    if (monitor_ && model_.phase() == RecordingPhase::idle && monitor_->micActive()) {
        return AudioSourceBar::MeterSource::value(monitor_->micLevel());
    }
    return AudioSourceBar::MeterSource::none();
}

AudioSourceBar::MeterSource RecordOptionsRow::systemMeter() const {
    if (monitor_ && model_.systemAudioMode() != SystemAudioMode::off && model_.phase() == RecordingPhase::idle &&
        monitor_->systemProbeActive()) {
        return AudioSourceBar::MeterSource::value(monitor_->systemLevel());
    }
    return AudioSourceBar::MeterSource::none();
}

QString RecordOptionsRow::systemAudioLabel() const {
    switch (model_.systemAudioMode()) {
        case SystemAudioMode::off: return copy("mac.audio_mic_only");
        case SystemAudioMode::system: return copy("mac.audio_all_system");
        case SystemAudioMode::app: break;
    }
    // The chosen application may have gone from the list, for instance after it quit; a general
    // label then stands in for its name.
    for (const AudioDevice& source : model_.systemSources()) {
        if (source.id == model_.selectedSystemSourceId()) return QString::fromStdString(source.name);
    }
    return copy("mac.audio_app_audio");
}

void RecordOptionsRow::refresh() {
    // Stays as the title when the selected microphone is not among the listed ones.
    QString micTitle = copy("mac.audio_microphone");
    for (const AudioDevice& device : model_.microphones()) {
        if (device.id == model_.selectedMicrophoneId()) {
            micTitle = QString::fromStdString(device.name);
            break;
        }
    }
    micBar_->setTitle(micTitle);

    // Every choice only edits the selection the next start takes.
    QPointer<RecordOptionsRow> self(this);
    AppModel* model = &model_;
    std::vector<AudioMenuItem> micItems;
    for (const AudioDevice& device : model_.microphones()) {
        // The id is copied, since the device list may be replaced before the user picks an entry,
        // and the guarded pointer makes an entry that outlives the row do nothing.
        micItems.push_back({QString::fromStdString(device.name), [self, model, id = device.id] {
                                if (self) model->setSelectedMicrophoneId(id);
                            }});
    }
    micBar_->setItems(std::move(micItems));

    systemBar_->setTitle(systemAudioLabel());
    std::vector<AudioMenuItem> systemItems;
    systemItems.push_back({copy("mac.audio_all_system"), [self, model] {
                               if (!self) return;
                               model->setSystemAudioMode(SystemAudioMode::system);
                               model->setSelectedSystemSourceId("system");
                           }});
    for (const AudioDevice& source : model_.systemSources()) {
        // Only single applications are listed here; a source with the id "system" is skipped, as
        // the entry above already covers it.
        if (!source.id.starts_with("app:")) continue;
        systemItems.push_back({QString::fromStdString(source.name), [self, model, id = source.id] {
                                   if (!self) return;
                                   model->setSystemAudioMode(SystemAudioMode::app);
                                   model->setSelectedSystemSourceId(id);
                               }});
    }
    // Switches the mode only; the selected source id is left as it was.
    systemItems.push_back({copy("mac.audio_mic_only_option"), [self, model] {
                               if (self) model->setSystemAudioMode(SystemAudioMode::off);
                           }});
    systemBar_->setItems(std::move(systemItems));
    refreshMeters();
}

void RecordOptionsRow::refreshMeters() {
    micBar_->setMeter(micMeter());
    systemBar_->setMeter(systemMeter());
}

// A repeated state is ignored, so only a real change of activity starts or stops the tester.
void RecordOptionsRow::setApplicationActive(bool active) {
    if (active == appActive_) return;
    appActive_ = active;
    syncMonitor(false);
}

void RecordOptionsRow::stopMonitors() {
    if (!monitor_) return;
    monitor_->stopMicMonitor();
    monitor_->stopSystemProbe();
}

// The probe needs the microphone permission as well as the capture permission, in line with the
// rule in syncMonitor that no level shows without the former.
bool RecordOptionsRow::probeWanted() const {
    return model_.phase() == RecordingPhase::idle && appActive_ && model_.micPermission() == PermissionState::granted &&
           model_.systemAudioMode() != SystemAudioMode::off &&
           model_.audioCapturePermission() == PermissionState::granted;
}

// Can be called at any time and as often as needed: it compares what should run with what does and
// changes only the difference. `restartMic` forces the microphone monitor to start anew even if it
// is active, which a change of device needs.
void RecordOptionsRow::syncMonitor(bool restartMic) {
    if (!monitor_) return;
    // Without microphone permission no level shows at all, not even the computer's sound.
    if (model_.phase() != RecordingPhase::idle || !appActive_ || model_.micPermission() != PermissionState::granted) {
        // Comes before the check for painting, so a reason to stop takes effect even when the row
        // has not been painted yet.
        stopMonitors();
        refreshMeters();
        return;
    }
    if (!paintedSinceShown_) return;  // the first paint after the show starts it
    if (restartMic || !monitor_->micActive()) {
        // Remembered so that a later selection signal can tell a new device from the one already
        // being monitored.
        monitoredMicrophone_ = model_.selectedMicrophoneId();
        monitor_->startMicMonitor(monitoredMicrophone_);
    }
    if (probeWanted()) {
        if (!monitor_->systemProbeActive()) {
            // Started on a later turn, not awaited; a second start replaces the first probe, and a
            // start whose reason has gone by then (the phase moved, the row went) does nothing.
            QPointer<RecordOptionsRow> self(this);
            QTimer::singleShot(0, this, [self] {
                // The conditions are tested again because a turn of the event loop has passed
                // since the start was decided.
                if (self && self->monitor_ && self->isVisible() && self->probeWanted()) {
                    self->monitor_->startSystemProbe(false);
                }
            });
        }
    } else if (monitor_->systemProbeActive()) {
        monitor_->stopSystemProbe();
    }
    refreshMeters();
}

void RecordOptionsRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a window being restored, and are
    // passed over. After a hide the painted flag is false, so this call opens no stream; the first
    // paint does.
    if (!event->spontaneous()) syncMonitor(false);
}

void RecordOptionsRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        // With the flag cleared, model changes that arrive while the row is hidden can't start the
        // tester again.
        paintedSinceShown_ = false;
        stopMonitors();
        refreshMeters();
    }
}

void RecordOptionsRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (paintedSinceShown_) return;
    // Set before the call is queued, so further paints don't queue it again. If the row is hidden
    // before the call runs, the flag is false once more and nothing starts.
    paintedSinceShown_ = true;
    // Once this frame is out: the sound server is asked for the level streams after it.
    QTimer::singleShot(0, this, [this] { syncMonitor(false); });
}

}  // namespace kavrel
