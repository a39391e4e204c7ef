#pragma once

#include <QString>

#include <functional>
#include <initializer_list>

class QVBoxLayout;
class QWidget;

namespace kavrel {

class KeyValueStore;
class SettingsSwitchRow;

/// The column a settings page stacks its content in: edge to edge, no spacing of its own.
QVBoxLayout* settingsPageColumn(QWidget* page);

/// Hands the rows to `add` one under another, with a hairline between each two.
void addRowsBetweenHairlines(const std::function<void(QWidget*)>& add, std::initializer_list<QWidget*> rows);

/// A switch row that shows the yes/no stored under `key` (`fallback` while none is) and stores
/// every change there.
SettingsSwitchRow* storedSwitchRow(KeyValueStore& store, const char* key, bool fallback, const QString& title,
                                   const QString& subtitle);

}  // namespace kavrel
