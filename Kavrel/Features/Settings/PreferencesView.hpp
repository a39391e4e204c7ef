#pragma once

#include <QWidget>

namespace kavrel {

struct LoginItemRefusal;
class AppModel;
class InlineMessage;
class SettingsRadioRow;
class SettingsSwitchRow;

/// The preferences page: the live indicator, launch at login, dashboard tips, the language of
/// the app and the language of the written report. Every choice is stored at once.
class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(AppModel& model, QWidget* parent = nullptr);

    SettingsSwitchRow* liveIndicatorRow() const { return indicator_; }
    SettingsSwitchRow* launchAtLoginRow() const { return login_; }
    SettingsSwitchRow* tipsRow() const { return tips_; }
    /// Shown while the last launch-at-login change failed: why, where no later try changes it.
    InlineMessage* launchAtLoginError() const { return loginError_; }

private:
    void launchAtLoginChanged(bool enabled);
    void showLaunchAtLoginRefusal(const LoginItemRefusal& refusal);
    void showAppLanguage();
    void showReportLanguage();

    AppModel& model_;
    SettingsSwitchRow* indicator_;
    SettingsSwitchRow* login_;
    SettingsSwitchRow* tips_;
    InlineMessage* loginError_;
    SettingsRadioRow* appDutch_;
    SettingsRadioRow* appEnglish_;
    SettingsRadioRow* reportDutch_;
    SettingsRadioRow* reportEnglish_;
};

}  // namespace kavrel
