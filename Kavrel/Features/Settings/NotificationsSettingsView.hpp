#pragma once

#include <QWidget>

#include <optional>

namespace kavrel {

class KeyValueStore;
class SettingsSwitchRow;

/// The notifications page: the meeting-start reminder (coming, fixed off), the meeting-detection
/// prompt and the recording-started notice. Turning the prompt back on un-mutes every app.
class NotificationsSettingsView final : public QWidget {
    Q_OBJECT
public:
    /// `waylandSession`: the desktop hides which window is in front, and the detection row says
    /// what that leaves of detection.
    explicit NotificationsSettingsView(KeyValueStore& defaults, bool waylandSession = false, QWidget* parent = nullptr);

    SettingsSwitchRow* reminderRow() const { return reminder_; }
    SettingsSwitchRow* detectedRow() const { return detected_; }
    SettingsSwitchRow* startedRow() const { return started_; }

private:
    KeyValueStore& defaults_;
    SettingsSwitchRow* reminder_;
    SettingsSwitchRow* detected_;
    SettingsSwitchRow* started_;
};

}  // namespace kavrel
