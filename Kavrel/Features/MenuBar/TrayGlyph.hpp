#pragma once

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QIcon>
#include <QImage>

namespace kavrel {

class AppModel;

/// The tray icon for what the app is doing: the mark alone at rest, with a red dot while a
/// recording runs, with a grey dot while it is paused. Outside the main window it is what shows
/// that a recording runs, on every desktop: the floating indicator does not exist everywhere.
namespace TrayGlyph {

enum class State { idle, recording, paused };

/// The state the model's recording is in, as the tray shows it.
State of(const AppModel& model);
/// The icon in the sizes trays ask for, each drawn at its own pixel size, for a tray of the
/// `background` scheme.
QIcon icon(State state, KavrelScheme background);
/// The icon drawn into a transparent square of `pixels` by `pixels`.
QImage image(State state, int pixels, KavrelScheme background);

}  // namespace TrayGlyph

}  // namespace kavrel
