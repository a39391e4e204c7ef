/*
 * Shows a three-way picker that starts from the stored theme, and writes each choice back to the
 * store. The picker's option ids are the stored strings themselves, so no mapping lies between
 * picker, store and theme service.
 */
#include "Kavrel/Features/Settings/ThemeSettingsView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/Features/Settings/SettingsText.hpp"
#include "Kavrel/Native/ThemeService.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QVBoxLayout>

namespace kavrel {

namespace {
constexpr const char* themeKey = "kavrel_theme";
}

ThemeSettingsView::ThemeSettingsView(KeyValueStore& defaults, QWidget* parent) : QWidget(parent), defaults_(defaults) {
    setObjectName(QStringLiteral("themeSettingsView"));
    const auto& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SettingsText::eyebrow(copy.text("account.theme_title")));
    // With nothing stored the picker shows "system"; this default must match the one in the
    // handler below.
    const QString stored = QString::fromStdString(defaults_.stringForKey(themeKey).value_or("system"));
    picker_ = new V7Segmented({{QStringLiteral("light"), copy.text("account.theme_light")},
                               {QStringLiteral("dark"), copy.text("account.theme_dark")},
                               {QStringLiteral("system"), copy.text("account.theme_system")}},
                              stored, false);
    picker_->setObjectName(QStringLiteral("themePicker"));
    column->addWidget(picker_);
    column->addStretch(1);
    connect(picker_, &V7Segmented::selectionWritten, this, [this](const QString& value) {
        // Read before the write, or the comparison would always find the two equal. The theme is
        // applied only on a real change: picking "system" with nothing stored saves the value but
        // applies nothing.
        const auto before = defaults_.stringForKey(themeKey).value_or("system");
        defaults_.setString(value.toStdString(), themeKey);
        if (before != value.toStdString()) ThemeService::apply(value.toStdString());
    });
}

}  // namespace kavrel
