/*
 * Fills the page with three switch rows and ties the detection and recording rows to the key-value
 * store. The detection row has its own handler because switching it on also clears the muted apps,
 * while the recording row uses the shared stored-switch helper. The store is held by reference and
 * must outlive the page.
 */
#include "Kavrel/Features/Settings/NotificationsSettingsView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/Features/Settings/SettingsPageColumn.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "Kavrel/Native/MutedApps.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QVBoxLayout>

namespace kavrel {

namespace {
// Saved choices are found by these names, so renaming one would make its switch forget what the
// user chose.
constexpr const char* notifyDetectedKey = "kavrel_notify_detected";
constexpr const char* notifyStartedKey = "kavrel_notify_started";
}  // namespace

NotificationsSettingsView::NotificationsSettingsView(KeyValueStore& defaults, bool waylandSession, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    setObjectName(QStringLiteral("notificationsSettingsView"));
    const auto& copy = KavrelCopy::shared();
    auto* column = settingsPageColumn(this);

    // The handler is empty, so this row stores nothing.
    reminder_ = new SettingsSwitchRow(copy.text("settings.notif_meeting_start_label"),
                                      copy.text("settings.notif_meeting_start_hint"), false, {}, true,
                                      copy.text("settings.soon_badge"));
    reminder_->toggle()->setObjectName(QStringLiteral("meetingReminderSwitch"));
    QString detectedSubtitle = copy.text("mac.notif_detected_sub");
    // The Wayland sentence is appended to the normal hint after a space, so the row still has one
    // subtitle.
    if (waylandSession) detectedSubtitle += QLatin1Char(' ') + copy.text("mac.notif_detected_wayland");
    // A choice that was never stored counts as on. Switching off writes only the flag and leaves
    // the list of muted apps alone.
    detected_ = new SettingsSwitchRow(copy.text("mac.notif_detected_title"), detectedSubtitle,
                                      defaults_.boolForKey(notifyDetectedKey).value_or(true), [this](bool on) {
                                          defaults_.setBool(on, notifyDetectedKey);
                                          // Back on: every app muted from the prompt is asked about again.
                                          if (on) defaults_.removeValue(MutedApps::key);
                                      });
    detected_->toggle()->setObjectName(QStringLiteral("meetingDetectedSwitch"));
    started_ = storedSwitchRow(defaults_, notifyStartedKey, true, copy.text("mac.notif_started_title"),
                               copy.text("mac.notif_started_sub"));
    started_->toggle()->setObjectName(QStringLiteral("recordingStartedSwitch"));

    // The helper hands each row to this callback, so the same helper can fill a plain column here
    // and a list group elsewhere.
    addRowsBetweenHairlines([column](QWidget* row) { column->addWidget(row); }, {reminder_, detected_, started_});
    column->addStretch(1);
}

}  // namespace kavrel
