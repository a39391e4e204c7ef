#pragma once

#include "KavrelCore/Support/Task.hpp"

#include <QWidget>

#include <atomic>
#include <memory>

#include <functional>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class MeetingDetectionBanner;
class StatusBanner;

/// The notices at the top of the dashboard, at most one per slot, in this order: the expired
/// session, a recording that could not be recovered, an update, a missing permission
/// (microphone before computer sound before call sound), and a detected meeting.
class DashboardBanners final : public QWidget {
    Q_OBJECT
public:
    DashboardBanners(AppModel& model, std::function<void()> checkForUpdates, QWidget* parent = nullptr);
    ~DashboardBanners() override;

    /// Whether any banner applies.
    static bool anyApplies(const AppModel& model);

    StatusBanner* sessionBanner() const { return session_; }
    StatusBanner* recoveryBanner() const { return recovery_; }
    StatusBanner* updateBanner() const { return update_; }
    StatusBanner* permissionBanner() const { return permission_; }
    MeetingDetectionBanner* meetingBanner() const { return meeting_; }
    /// The number of banners on show.
    int count() const;

    void refresh();

private:
    void requestAudioCapture();

    enum class PermissionCase { none, microphone, systemAudio, callAudio };
    enum class UpdateCase { none, required, available };

    AppModel& model_;
    std::function<void()> checkForUpdates_;
    QVBoxLayout* layout_;
    StatusBanner* session_ = nullptr;
    StatusBanner* recovery_ = nullptr;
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
