#pragma once

#include <QWidget>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class StatusBanner;

/// The sound page: a notice while a recording captures sound, the audio test, and how device
/// choices behave.
class AudioSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit AudioSettingsView(AppModel& model, QWidget* parent = nullptr);

    /// The recording notice; null while no sound is captured.
    StatusBanner* liveBanner() const { return banner_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPhase();

    AppModel& model_;
    QVBoxLayout* bannerSlot_;
    StatusBanner* banner_ = nullptr;
};

}  // namespace kavrel
