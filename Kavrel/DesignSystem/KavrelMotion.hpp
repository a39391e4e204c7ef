#pragma once

#include <QEasingCurve>

namespace kavrel {

/// The timing curves and durations of the interface, and whether motion is wanted at all.
namespace KavrelMotion {

/// The curve of interactive feedback: control points (0.25, 0.1) and (0.25, 1.0).
QEasingCurve standard();
/// The curve of entrances and dialogs: control points (0.16, 1.0) and (0.3, 1.0).
QEasingCurve entrance();

inline constexpr int pressMs = 120;      ///< press, focus, check, selection and list hover
inline constexpr int hoverMs = 200;      ///< button hover, switch thumb, segment, progress
inline constexpr int dialogMs = 200;     ///< modal card appearing
inline constexpr int enterMs = 450;      ///< screen blocks entering
inline constexpr int enterStepMs = 80;   ///< stagger between entering blocks

/// True when the desktop asks for reduced motion; read at each use.
bool reduceMotion();

}  // namespace KavrelMotion

}  // namespace kavrel
