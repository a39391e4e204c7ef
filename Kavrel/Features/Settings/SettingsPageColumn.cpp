/*
 * Holds the helpers settings pages share for stacking content, separating rows and tying a switch
 * to a stored value.
 */
#include "Kavrel/Features/Settings/SettingsPageColumn.hpp"

#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QVBoxLayout>

#include <string>

namespace kavrel {

QVBoxLayout* settingsPageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The line goes in before each row but the first, so three rows get two lines and a single row
// gets none.
void addRowsBetweenHairlines(const std::function<void(QWidget*)>& add, std::initializer_list<QWidget*> rows) {
    bool first = true;
    for (QWidget* row : rows) {
        if (!first) add(new V7Hairline);
        add(row);
        first = false;
    }
}

SettingsSwitchRow* storedSwitchRow(KeyValueStore& store, const char* key, bool fallback, const QString& title,
                                   const QString& subtitle) {
    // The key is copied because the callback outlives this call; the store is held by reference
    // and must outlive the row.
    return new SettingsSwitchRow(title, subtitle, store.boolForKey(key).value_or(fallback),
                                 [&store, key = std::string(key)](bool on) { store.setBool(on, key); });
}

}  // namespace kavrel
