#pragma once

class QAbstractScrollArea;

namespace kavrel {

/// The design system's thin scroll bars: no arrows, a rounded handle in the palette's colours
/// on a clear track, in both appearances.
namespace KavrelScrollBars {

/// Gives `area`'s bars that look, each when it first shows, and gives it again whenever the
/// appearance changes. Text edits and lists scroll with these bars too, not with the desktop
/// style's.
void apply(QAbstractScrollArea* area);

}  // namespace KavrelScrollBars

}  // namespace kavrel
