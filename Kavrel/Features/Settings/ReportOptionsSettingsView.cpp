/*
 * Builds a page of two switches that read and write the app's key-value store directly, so there
 * is no save step. The constructor reads the stored values and each row writes its own changes.
 * Showing the page for the first time also records a dashboard hint as completed.
 */
#include "Kavrel/Features/Settings/ReportOptionsSettingsView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/Features/Settings/SettingsPageColumn.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "Kavrel/Features/Settings/SettingsText.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QVBoxLayout>

namespace kavrel {

namespace {
// Saved choices are found under these exact strings; changing one would make the page fall back to
// its default.
constexpr const char* attachWordKey = "kavrel_default_attach_word";
constexpr const char* includeTranscriptKey = "kavrel_default_include_transcription";
}  // namespace

ReportOptionsSettingsView::ReportOptionsSettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("reportOptionsSettingsView"));
    const auto& copy = KavrelCopy::shared();
    // The rows keep a reference to this store for their later writes, so it has to outlive them.
    KeyValueStore& store = *model_.env().keyValueStore();
    auto* column = settingsPageColumn(this);

    auto* intro = new KavrelLabel(copy.text("settings.report_options_intro"), KavrelTextStyle::subtext,
                                  KavrelColor::textSecondary);
    intro->setWrapping(true);
    column->addWidget(intro);
    column->addSpacing(16);
    column->addWidget(SettingsText::eyebrow(copy.text("settings.report_options_section")));
    column->addSpacing(8);

    auto* group = new KavrelListGroup;
    // Until the user has chosen, the Word file is off and the transcript below is on.
    word_ = storedSwitchRow(store, attachWordKey, false, copy.text("record.output_word_label"),
                            copy.text("mac.settings_word_sub"));
    word_->toggle()->setObjectName(QStringLiteral("defaultWordSwitch"));
    transcript_ = storedSwitchRow(store, includeTranscriptKey, true, copy.text("record.output_transcript_label"),
                                  copy.text("mac.share_transcript_sub"));
    transcript_->toggle()->setObjectName(QStringLiteral("defaultTranscriptSwitch"));
    addRowsBetweenHairlines([group](QWidget* row) { group->addRow(row); }, {word_, transcript_});
    column->addWidget(group);
    column->addStretch(1);
}

// Runs its work once per view, however often the page is shown again. The mark is set before the
// key is looked up, so a missing key is not tried again by this view. The value is stored before
// the refresh, so a refresh that reads the store finds it.
void ReportOptionsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (marked_) return;
    marked_ = true;
    const auto key = model_.educationKey("report-settings");
    if (!key) return;
    model_.env().keyValueStore()->setString(std::string("completed"), *key);
    model_.refreshDashboardEducation();
}

}  // namespace kavrel
