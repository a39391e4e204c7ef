#pragma once

#include "KavrelCore/Recording/KeptRecording.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <QWidget>

#include <atomic>
#include <memory>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class MeetingDetectionBanner;
class StatusBanner;

/// The notices at the top of the dashboard, at most one per slot, in this order: the expired
/// session, one for each recording that could not be finished yet (oldest first, each naming
/// its recording and offering to discard it after asking), an update, a missing permission
/// (microphone before computer sound before call sound), and a detected meeting.
class DashboardBanners final : public QWidget {
    Q_OBJECT
public:
    DashboardBanners(AppModel& model, std::function<void()> checkForUpdates, QWidget* parent = nullptr);
    ~DashboardBanners() override;

    /// Whether any banner applies.
    static bool anyApplies(const AppModel& model);

    StatusBanner* sessionBanner() const { return session_; }
    /// The first recording's notice, if any.
    StatusBanner* recoveryBanner() const { return recovery_.empty() ? nullptr : recovery_.front().banner; }
    /// One notice per recording, in the model's order.
    std::vector<StatusBanner*> recoveryBanners() const;
    StatusBanner* updateBanner() const { return update_; }
    StatusBanner* permissionBanner() const { return permission_; }
    MeetingDetectionBanner* meetingBanner() const { return meeting_; }
    /// The number of banners on show.
    int count() const;

    void refresh();

private:
    void requestAudioCapture();
    /// Brings the recordings' notices in line with the model's list, from `position` on; answers
    /// the position after them.
    int refreshRecoveryBanners(int position);

    struct RecoveryBanner {
        KeptRecording recording;
        StatusBanner* banner;
    };

    enum class PermissionCase { none, microphone, systemAudio, callAudio };
    enum class UpdateCase { none, required, available };

    AppModel& model_;
    std::function<void()> checkForUpdates_;
    QVBoxLayout* layout_;
    StatusBanner* session_ = nullptr;
    std::vector<RecoveryBanner> recovery_;
    StatusBanner* update_ = nullptr;
    StatusBanner* permission_ = nullptr;
    MeetingDetectionBanner* meeting_ = nullptr;
    UpdateCase updateCase_ = UpdateCase::none;
    QString updateVersion_;
    PermissionCase permissionCase_ = PermissionCase::none;
    QString meetingApp_;
    Task permissionTask_;
    std::shared_ptr<std::atomic<bool>> permissionFinished_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kavrel
