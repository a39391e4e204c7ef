#pragma once

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QIcon>
#include <QImage>

#include <optional>

namespace kavrel {

class AppModel;

/// The tray icon for what the app is doing: the mark alone at rest, with a red dot while a
/// recording runs, with a grey dot while it is paused. Outside the main window it is what shows
/// that a recording runs, on every desktop: the floating indicator does not exist everywhere.
namespace TrayGlyph {

enum class State { idle, recording, paused };

/// The state the model's recording is in, as the tray shows it.
State of(const AppModel& model);
/// The icon in the sizes trays ask for, each drawn at its own pixel size.
///
/// Nothing tells the colour of the bar it stands on (a dark bar under a light scheme is common),
/// so the mark reads on light and dark bars alike: drawn in one of the palette's text tones and
/// ringed by the other. The desktop's scheme, when `hint` gives one, only picks which tone is the
/// mark's own: the light one on a dark scheme and, with no hint, since most bars are dark.
QIcon icon(State state, std::optional<KavrelScheme> hint);
/// The icon drawn into a transparent square of `pixels` by `pixels`.
QImage image(State state, int pixels, std::optional<KavrelScheme> hint);

}  // namespace TrayGlyph

}  // namespace kavrel
