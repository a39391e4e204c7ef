/*
 * Keeps a column of notices in line with the model's state. Each connected model signal runs the
 * same refresh, which reads the whole state again and walks the slots from top to bottom, carrying
 * a running layout position. A slot's banner is built when its condition first holds, left alone
 * while nothing it shows has changed, and dropped otherwise, so a refresh without changes costs no
 * widgets. Banner actions go back to the model or to the update callback, except the request for
 * call sound, which runs on a task and returns its answer through the UI thread's event queue.
 */
#include "Kavrel/Features/Dashboard/DashboardBanners.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Features/Dashboard/MeetingDetectionBanner.hpp"
#include "Kavrel/Features/Shared/DiscardRecordingQuestion.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"

#include <QPointer>

#include <algorithm>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// Takes the pointer by reference so the slot reads as empty at once and the same refresh can build
// a successor. Deletion waits for the event loop, because a banner may be dropped while its own
// button's handler is still running; hiding it first keeps it off the screen until then.
template <typename T>
void drop(T*& widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

// Derives the button's name from the banner's, so "updateBanner" gives "updateBannerAction". A
// banner without an action gets only its own name.
void name(StatusBanner* banner, const char* objectName) {
    banner->setObjectName(QString::fromLatin1(objectName));
    if (banner->actionButton()) {
        banner->actionButton()->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Action"));
        banner->actionButton()->setAccessibleName(banner->actionButton()->text());
    }
}

}  // namespace

DashboardBanners::DashboardBanners(AppModel& model, std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent), model_(model), checkForUpdates_(std::move(checkForUpdates)) {
    setObjectName(QStringLiteral("dashboardBanners"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    // The list compiles only while these signals all have the same signature. A condition that
    // refresh reads needs its signal here, or its banner lags until another signal fires.
    for (auto signal : {&AppModel::sessionExpiredChanged, &AppModel::unrecoveredRecordingChanged,
                        &AppModel::updateStatusChanged,
                        &AppModel::micPermissionChanged, &AppModel::systemAudioPermissionChanged,
                        &AppModel::audioCapturePermissionChanged, &AppModel::systemAudioModeChanged,
                        &AppModel::detectedMeetingAppChanged}) {
        connect(&model_, signal, this, &DashboardBanners::refresh);
    }
    refresh();
}

// Repeats the conditions of refresh without building a widget, so it can be asked before an
// instance exists. A condition added to or changed in one must be changed in the other.
bool DashboardBanners::anyApplies(const AppModel& model) {
    const auto update = model.updateStatus().kind;
    return model.sessionExpired() || model.unrecoveredRecording() || update == UpdateStatus::Kind::updateRequired ||
           update == UpdateStatus::Kind::updateAvailable || model.micPermission() != PermissionState::granted ||
           model.systemAudioPermission() != PermissionState::granted || model.callAudioUnavailable() ||
           model.detectedMeetingApp().has_value();
}

// The task holds a bare pointer to this widget as the receiver of its answer, so it has to end
// before the widget does.
DashboardBanners::~DashboardBanners() { permissionTask_.cancelAndJoin(); }

void DashboardBanners::requestAudioCapture() {
    // One request at a time: a press while the recorder is still asking is ignored. Once the flag
    // is set, a later press may ask again.
    if (permissionTask_.isStarted() && !permissionFinished_->load()) return;
    // Fetched here, so that the task's own body does not touch the model; only the queued call
    // does.
    auto recorder = model_.env().recorder();
    // Each request gets its own flag, shared by the task and this widget, so a finished request
    // cannot mark a later one as done.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    permissionFinished_ = finished;
    QPointer<DashboardBanners> self(this);
    // The recorder may block while it asks; the answer comes back to the UI thread.
    permissionTask_ = Task([recorder, finished, self, receiver = this] {
        const PermissionState state = recorder->requestAudioCapturePermission();
        finished->store(true);
        QMetaObject::invokeMethod(receiver, [self, state] {
            if (self) self->model_.setAudioCapturePermission(state);
        }, Qt::QueuedConnection);
    });
}

// Counts filled slots, with every recording on its own: an expired session, two recordings and a
// meeting make 4.
int DashboardBanners::count() const {
    return int(session_ != nullptr) + int(recovery_.size()) + int(update_ != nullptr) + int(permission_ != nullptr) +
           int(meeting_ != nullptr);
}

std::vector<StatusBanner*> DashboardBanners::recoveryBanners() const {
    std::vector<StatusBanner*> banners;
    for (const auto& shown : recovery_) banners.push_back(shown.banner);
    return banners;
}

int DashboardBanners::refreshRecoveryBanners(int position) {
    const auto& copy = KavrelCopy::shared();
    const auto& wanted = model_.unrecoveredRecordings();
    // A notice stays as long as its recording does; only what changed is made or dropped.
    std::vector<RecoveryBanner> kept;
    // First pass: sorts the notices on show into those to keep and those to drop. With A and B
    // shown and B and C wanted, A is dropped, B is kept, and the second pass builds C. Starting at
    // position 1, B lands at 1, C at 2, and the answer is 3.
    for (auto& shown : recovery_) {
        const bool stays = std::any_of(wanted.begin(), wanted.end(),
                                       [&](const KeptRecording& recording) { return recording == shown.recording; });
        if (stays) {
            kept.push_back(shown);
        } else {
            drop(shown.banner);
        }
    }
    recovery_.clear();
    for (const auto& recording : wanted) {
        auto found = std::find_if(kept.begin(), kept.end(),
                                  [&](const RecoveryBanner& shown) { return shown.recording == recording; });
        StatusBanner* banner = found != kept.end() ? found->banner : nullptr;
        if (!banner) {
            // The action captures this local pointer rather than the member, which would capture
            // the widget itself.
            AppModel* model = &model_;
            QPointer<DashboardBanners> self(this);
            banner = new StatusBanner(
                StatusBanner::Kind::warning, copy.text("mac.banner_recovery_title"),
                copy.text("mac.banner_recovery_body", {{u"recording", DiscardRecordingQuestion::nameOf(recording)}}),
                copy.text("mac.banner_recovery_discard"), [self, model, recording] {
                    // The guard covers a press after this widget is gone. The callback handed to
                    // the question holds just the model and the id, so confirming does not depend
                    // on this widget or its banner.
                    if (!self) return;
                    DiscardRecordingQuestion::present(self->window(), recording,
                                                      [model, id = recording.recordingId] { model->discardRecording(id); });
                });
            name(banner, "recoveryBanner");
            banner->setProperty("recordingId", QString::fromStdString(recording.recordingId));
        }
        // In the model's order, each right after the one before.
        if (layout_->indexOf(banner) != position) {
            layout_->removeWidget(banner);
            layout_->insertWidget(position, banner);
        }
        ++position;
        recovery_.push_back({recording, banner});
    }
    return position;
}

void DashboardBanners::refresh() {
    const auto& copy = KavrelCopy::shared();
    AppModel* model = &model_;
    using Kind = StatusBanner::Kind;
    // Counts the banners placed so far; each slot that shows something inserts at this index and
    // moves it on.
    int position = 0;

    if (model_.sessionExpired()) {
        if (!session_) {
            session_ = new StatusBanner(Kind::error, copy.text("mac.banner_session_title"),
                                        copy.text("mac.banner_session_body"), copy.text("mac.banner_relogin"),
                                        [model] { model->signOut(); });
            name(session_, "sessionBanner");
            layout_->insertWidget(position, session_);
        }
        ++position;
    } else {
        drop(session_);
    }

    position = refreshRecoveryBanners(position);

    const auto& status = model_.updateStatus();
    UpdateCase updateCase = UpdateCase::none;
    QString version;
    if (status.kind == UpdateStatus::Kind::updateRequired) {
        updateCase = UpdateCase::required;
    } else if (status.kind == UpdateStatus::Kind::updateAvailable) {
        updateCase = UpdateCase::available;
        // The feed's text, as long as the feed makes it: only what the banner can show of it.
        if (status.policy) version = TextCut::shown(status.policy->latestVersion, TextCut::version);
    }
    // A banner's text is fixed when it is built, so a new case or version needs a new banner:
    // going from 2.1 to 2.2 replaces it. The cut text is what is compared, so a difference beyond
    // the cut changes nothing.
    if (updateCase != updateCase_ || version != updateVersion_) drop(update_);
    updateCase_ = updateCase;
    updateVersion_ = version;
    if (updateCase != UpdateCase::none) {
        if (!update_) {
            // A copy, so the action does not reach back into this widget; an empty callback makes
            // the button do nothing.
            auto check = checkForUpdates_;
            auto action = [check] {
                if (check) check();
            };
            if (updateCase == UpdateCase::required) {
                update_ = new StatusBanner(Kind::error, copy.text("mac.banner_update_required"),
                                           copy.text("mac.banner_update_required_body"), copy.text("mac.update_now"),
                                           action);
            } else {
                update_ = new StatusBanner(Kind::info, copy.text("mac.banner_update_available", {{u"version", version}}),
                                           std::nullopt, copy.text("mac.update_now"), action);
            }
            name(update_, "updateBanner");
            layout_->insertWidget(position, update_);
        }
        ++position;
    }

    // Only the first missing permission shows. With microphone and computer sound both missing,
    // the microphone comes first; once it is granted the case changes, and the banner is replaced
    // by the one for computer sound.
    PermissionCase permission = PermissionCase::none;
    if (model_.micPermission() != PermissionState::granted) {
        permission = PermissionCase::microphone;
    } else if (model_.systemAudioPermission() != PermissionState::granted) {
        permission = PermissionCase::systemAudio;
    } else if (model_.callAudioUnavailable()) {
        permission = PermissionCase::callAudio;
    }
    if (permission != permissionCase_) drop(permission_);
    permissionCase_ = permission;
    if (permission != PermissionCase::none) {
        if (!permission_) {
            // The case none cannot get here, so the pointer is set by the time it is named below.
            switch (permission) {
                case PermissionCase::microphone:
                    permission_ = new StatusBanner(Kind::warning, copy.text("mac.banner_mic_title"),
                                                   copy.text("mac.banner_mic_body"), copy.text("mac.banner_setup"),
                                                   [model] { model->setOnboardingStep(OnboardingStep::permissions()); });
                    break;
                case PermissionCase::systemAudio:
                    permission_ = new StatusBanner(Kind::warning, copy.text("mac.banner_system_off_title"),
                                                   copy.text("mac.banner_system_off_body"), QStringLiteral("Inschakelen"),
                                                   [model] { model->requestSystemAudioPermission(); });
                    break;
                case PermissionCase::callAudio:
                    permission_ = new StatusBanner(Kind::warning, copy.text("mac.banner_callaudio_title"),
                                                   copy.text("mac.banner_callaudio_body"), copy.text("mac.perm_enable"),
                                                   [this] { requestAudioCapture(); });
                    break;
                case PermissionCase::none:
                    break;
            }
            name(permission_, "permissionBanner");
            layout_->insertWidget(position, permission_);
        }
        ++position;
    }

    const QString app = model_.detectedMeetingApp() ? QString::fromStdString(*model_.detectedMeetingApp()) : QString();
    // The banner is built for one app name, so a switch from one app to another replaces it.
    if (app != meetingApp_) drop(meeting_);
    meetingApp_ = app;
    if (model_.detectedMeetingApp() && !meeting_) {
        meeting_ = new MeetingDetectionBanner(model_, app);
        layout_->insertWidget(position, meeting_);
    }
    // A hidden widget takes no room in its parent's layout, so an empty column leaves no gap.
    setVisible(count() > 0);
}

}  // namespace kavrel
