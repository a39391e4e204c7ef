#pragma once

#include <QWidget>

namespace kavrel {

/// The placeholder pages of features that are announced but not there yet.
namespace SettingsComingSoonPages {

QWidget* calendar(QWidget* parent = nullptr);
QWidget* connectors(QWidget* parent = nullptr);

}  // namespace SettingsComingSoonPages

}  // namespace kavrel
