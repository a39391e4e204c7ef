#include "Kavrel/Features/Settings/ReportOptionsSettingsView.hpp"

#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "Kavrel/Features/Settings/SettingsText.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QVBoxLayout>

namespace kavrel {

namespace {
constexpr const char* attachWordKey = "kavrel_default_attach_word";
constexpr const char* includeTranscriptKey = "kavrel_default_include_transcription";
}  // namespace

ReportOptionsSettingsView::ReportOptionsSettingsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("reportOptionsSettingsView"));
    const auto& copy = KavrelCopy::shared();
    KeyValueStore& store = *model_.env().keyValueStore();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* intro = new KavrelLabel(copy.text("settings.report_options_intro"), KavrelTextStyle::subtext,
                                  KavrelColor::textSecondary);
    intro->setWrapping(true);
    column->addWidget(intro);
    column->addSpacing(16);
    column->addWidget(SettingsText::eyebrow(copy.text("settings.report_options_section")));
    column->addSpacing(8);

    auto* group = new KavrelListGroup;
    word_ = new SettingsSwitchRow(copy.text("record.output_word_label"), copy.text("mac.settings_word_sub"),
                                  store.boolForKey(attachWordKey).value_or(false),
                                  [this](bool on) { model_.env().keyValueStore()->setBool(on, attachWordKey); });
    word_->toggle()->setObjectName(QStringLiteral("defaultWordSwitch"));
    transcript_ = new SettingsSwitchRow(
        copy.text("record.output_transcript_label"), copy.text("mac.share_transcript_sub"),
        store.boolForKey(includeTranscriptKey).value_or(true),
        [this](bool on) { model_.env().keyValueStore()->setBool(on, includeTranscriptKey); });
    transcript_->toggle()->setObjectName(QStringLiteral("defaultTranscriptSwitch"));
    group->addRow(word_);
    group->addRow(new V7Hairline);
    group->addRow(transcript_);
    column->addWidget(group);
    column->addStretch(1);
}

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
