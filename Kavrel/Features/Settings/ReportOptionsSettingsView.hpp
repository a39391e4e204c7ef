#pragma once

#include <QWidget>

namespace kavrel {

class AppModel;
class SettingsSwitchRow;

/// The report options page: whether a new recording's report comes with a Word file and with
/// the transcription. Opening it marks the dashboard's report-settings hint as done.
class ReportOptionsSettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit ReportOptionsSettingsView(AppModel& model, QWidget* parent = nullptr);

    SettingsSwitchRow* wordRow() const { return word_; }
    SettingsSwitchRow* transcriptRow() const { return transcript_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    SettingsSwitchRow* word_;
    SettingsSwitchRow* transcript_;
    bool marked_ = false;
};

}  // namespace kavrel
