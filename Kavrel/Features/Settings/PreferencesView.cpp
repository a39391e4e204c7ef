/*
 * Builds the preferences page and keeps its rows in step with the store, the app model and the
 * copy's language. The indicator and report language go straight to the key-value store, while
 * tips and launch at login go through the model, whose signals set those switches again. Launch at
 * login can be refused by the desktop; then the stored value and the switch are put back and a
 * message gives the reason. Changing the app's language is put off until the click is over,
 * because it replaces the window this page belongs to.
 */
#include "Kavrel/Features/Settings/PreferencesView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/Features/Settings/SettingsPageColumn.hpp"
#include "Kavrel/Features/Settings/SettingsRadioRow.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "Kavrel/Features/Settings/SettingsText.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Native/LoginItemRefusal.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QTimer>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// Saved choices are found by these names, so renaming one would lose what the user chose.
constexpr const char* liveIndicatorKey = "kavrel_live_indicator";
constexpr const char* openAtLoginKey = "kavrel_open_at_login";
constexpr const char* outputLanguageKey = "kavrel_output_language";

// A heading, its explanation and a group of two radio rows.
QWidget* languageBlock(const QString& heading, const QString& explanation, SettingsRadioRow* first,
                       SettingsRadioRow* second) {
    // Made without a parent; the layout it is added to gives it one. Both language settings use
    // this block, so they keep the same spacing.
    auto* block = new QWidget;
    auto* column = settingsPageColumn(block);
    column->addWidget(SettingsText::eyebrow(heading));
    column->addSpacing(4);
    auto* sub = new KavrelLabel(explanation, KavrelTextStyle::subtext, KavrelColor::textSecondary);
    sub->setWrapping(true);
    column->addWidget(sub);
    column->addSpacing(12);
    auto* group = new KavrelListGroup;
    addRowsBetweenHairlines([group](QWidget* row) { group->addRow(row); }, {first, second});
    column->addWidget(group);
    return block;
}

}  // namespace

PreferencesView::PreferencesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("preferencesView"));
    const auto& copy = KavrelCopy::shared();
    // The store is dereferenced without a check, so the environment must have one before this page
    // is made.
    KeyValueStore& store = *model_.env().keyValueStore();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* switches = new KavrelListGroup;
    indicator_ = storedSwitchRow(store, liveIndicatorKey, true, copy.text("mac.pref_indicator_title"),
                                 copy.text("mac.pref_indicator_sub"));
    indicator_->toggle()->setObjectName(QStringLiteral("liveIndicatorSwitch"));
    // The first state comes from the model and not from the stored key, so the switch starts from
    // what the model reports.
    login_ = new SettingsSwitchRow(copy.text("mac.pref_login_title"), copy.text("mac.pref_login_sub"),
                                   model_.launchAtLogin(),
                                   [this](bool on) { launchAtLoginChanged(on); });
    login_->toggle()->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    tips_ = new SettingsSwitchRow(copy.text("account.tips_toggle_label"), copy.text("account.tips_toggle_hint"),
                                  model_.tipsEnabled(), [this](bool on) { model_.setTipsEnabled(on); });
    tips_->toggle()->setObjectName(QStringLiteral("tipsSwitch"));
    addRowsBetweenHairlines([switches](QWidget* row) { switches->addRow(row); }, {indicator_, login_, tips_});
    column->addWidget(switches);

    // Takes its place in the column while hidden, so that a later refusal has a widget to swap out
    // at this spot.
    loginError_ = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.pref_login_failed"));
    loginError_->setObjectName(QStringLiteral("launchAtLoginError"));
    loginError_->hide();
    column->addWidget(loginError_);

    // The window is rebuilt when the language changes: switch after this click has ended, then
    // ask the new window for the page the user is on, which it would otherwise not know.
    auto setLanguage = [model = &model_](const char* code) {
        // The model is captured and also serves as the timer's context, not this page. The page
        // may be gone once the language has changed, and the two requests after that must still
        // run.
        return [model, code] {
            QTimer::singleShot(0, model, [model, code] {
                // A click on the language already in use ends here, without a rebuild or a jump to
                // this page.
                if (KavrelCopy::shared().language() == QLatin1String(code)) return;
                KavrelCopy::shared().setLanguage(QString::fromLatin1(code));
                // Both are needed: the first selects the settings in the sidebar, the second the
                // preferences page within them.
                model->setRequestedSection(SidebarSection::settings);
                model->setRequestedSettingsSection(SettingsSection::preferences);
            });
        };
    };
    // Both rows of a pair are made unselected; showAppLanguage and showReportLanguage mark the
    // right one at the end of the constructor.
    appDutch_ = new SettingsRadioRow(copy.text("account.language_nl"), false, true, setLanguage("nl"));
    appDutch_->setObjectName(QStringLiteral("appLanguageNl"));
    appEnglish_ = new SettingsRadioRow(copy.text("account.language_en"), false, true, setLanguage("en"));
    appEnglish_->setObjectName(QStringLiteral("appLanguageEn"));
    column->addWidget(languageBlock(copy.text("account.app_language"), copy.text("mac.app_language_sub"), appDutch_,
                                    appEnglish_));

    // Unlike the app's language this needs no delay, so the handler may use the page itself. The
    // rows are then marked from what the store returns, not from the click.
    auto setReportLanguage = [this](const char* code) {
        return [this, code] {
            model_.env().keyValueStore()->setString(std::string(code), outputLanguageKey);
            showReportLanguage();
        };
    };
    reportDutch_ = new SettingsRadioRow(copy.text("account.language_nl"), false, true, setReportLanguage("nl"));
    reportDutch_->setObjectName(QStringLiteral("reportLanguageNl"));
    reportEnglish_ = new SettingsRadioRow(copy.text("record.lang_en"), false, true, setReportLanguage("en"));
    reportEnglish_->setObjectName(QStringLiteral("reportLanguageEn"));
    column->addWidget(languageBlock(copy.text("account.output_language"), copy.text("settings.language_default_hint"),
                                    reportDutch_, reportEnglish_));
    column->addStretch(1);

    showAppLanguage();
    showReportLanguage();
    connect(&KavrelCopy::shared(), &KavrelCopy::languageChanged, this, &PreferencesView::showAppLanguage);
    // The model can change these values from elsewhere as well, so the switches follow its signals
    // and not just their own clicks.
    connect(&model_, &AppModel::tipsEnabledChanged, this, [this] { tips_->setOn(model_.tipsEnabled()); });
    connect(&model_, &AppModel::launchAtLoginChanged, this, [this] { login_->setOn(model_.launchAtLogin()); });
}

// The stored choice is written first and undone on refusal. If the key was unset and switching on
// is refused, the key is removed again, so it goes back to unset and not to a stored false; if it
// held false, false is written back.
void PreferencesView::launchAtLoginChanged(bool enabled) {
    KeyValueStore& store = *model_.env().keyValueStore();
    const std::optional<bool> before = store.boolForKey(openAtLoginKey);
    store.setBool(enabled, openAtLoginKey);
    const auto changed = model_.setLaunchAtLogin(enabled);
    if (changed) {
        // Hides whichever message is current, the first one or one put in by an earlier refusal.
        loginError_->hide();
        return;
    }
    // Nothing changed on the desktop: show and keep what really holds.
    if (before) store.setBool(*before, openAtLoginKey);
    else store.removeValue(openAtLoginKey);
    // The click has already moved the switch, so it is turned back to the opposite of what was
    // asked.
    login_->setOn(!enabled);
    showLaunchAtLoginRefusal(changed.error());
}

// Replaces the message widget instead of changing its text, because the title and the explanation
// both depend on the reason. The old widget is deleted, so a pointer taken from launchAtLoginError
// before the call must not be used after it.
void PreferencesView::showLaunchAtLoginRefusal(const LoginItemRefusal& refusal) {
    const auto& copy = KavrelCopy::shared();
    const QString path = QString::fromStdString(refusal.path.string());
    // Puts the refused path into the text, so that the user can see which folder or entry is
    // meant.
    const auto why = [&](std::string_view key) { return copy.text(key, {{u"path", path}}); };
    // Where no later try changes anything, the message says why instead of asking for one.
    InlineMessage* message = nullptr;
    // Each case must set message, which is dereferenced right after the switch; a new reason needs
    // its own case here.
    switch (refusal.reason) {
    case LoginItemRefusal::Reason::folderNotUsable:
        message = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.pref_login_refused"),
                                    why("mac.pref_login_refused_folder"));
        break;
    case LoginItemRefusal::Reason::entryNotOurs:
        message = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.pref_login_refused"),
                                    why("mac.pref_login_refused_entry"));
        break;
    case LoginItemRefusal::Reason::notPermitted:
        message = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.pref_login_refused"),
                                    why("mac.pref_login_refused_permission"));
        break;
    // The one reason for which trying again may help, so it keeps the general text and has no
    // explanation.
    case LoginItemRefusal::Reason::failed:
        message = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.pref_login_failed"));
        break;
    }
    // The same name as the widget it replaces, so a lookup by name works before and after the
    // swap.
    message->setObjectName(QStringLiteral("launchAtLoginError"));
    // replaceWidget hands back the old layout item, which the caller then owns. Deleting that item
    // does not delete the widget in it, hence the separate delete below.
    delete layout()->replaceWidget(loginError_, message);
    delete loginError_;
    loginError_ = message;
    // A widget added to a page that is already on screen stays hidden until it is shown.
    loginError_->show();
}

// Marks the row that matches the current language; with a language other than these two, neither
// row is marked.
void PreferencesView::showAppLanguage() {
    const QString language = KavrelCopy::shared().language();
    appDutch_->setSelected(language == QLatin1String("nl"));
    appEnglish_->setSelected(language == QLatin1String("en"));
}

void PreferencesView::showReportLanguage() {
    // Without a stored choice the report language counts as Dutch. This default is only shown and
    // not written, so the key stays unset until the user picks a row.
    const auto stored = model_.env().keyValueStore()->stringForKey(outputLanguageKey).value_or("nl");
    reportDutch_->setSelected(stored == "nl");
    reportEnglish_->setSelected(stored == "en");
}

}  // namespace kavrel
