#pragma once

#include "Kavrel/Native/DesktopSession.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;

namespace kavrel {

/// The part of a screen that windows may use: without the desktop's bars and docks, where the
/// floating panels keep clear of them.
///
/// Qt reads the X11 work area (`_NET_WORKAREA`) that the window manager publishes; GNOME, KDE
/// and most X11 window managers publish one, also to the XWayland programs of their Wayland
/// sessions. sway and i3 publish none, so their bar (on sway with the clock and the tray)
/// counts as usable there; their own IPC socket tells the rectangle of the workspace each
/// output shows, which leaves the bar out. Other Wayland compositors without a work area
/// (Hyprland, river, Wayfire and the like) tell an X11 program nothing of their bars.
namespace ScreenWorkArea {

/// `screen`'s usable area: Qt's when it leaves anything out, else the workspace's as the
/// window manager's socket tells (the session named by `environment`), else the whole screen.
/// The socket is asked on the UI thread, within `WindowManagerIpc::defaultTimeoutMs` for the
/// whole query, and once per change of the screens (its answer is kept on `screen`); a failed
/// or late answer is asked again once `ScreenWorkAreaCache::failureKeptFor` has passed on `clock`.
QRect of(QScreen& screen, const DesktopSession::Lookup& environment, const Clock& clock = SystemClock());
/// The same in the process environment.
QRect of(QScreen& screen);

/// The usable part of the screen at `geometry` (Qt's points, its origin in the window system's
/// pixels, `pixelRatio` pixels a point) named `screenName`, from the window manager's answers
/// on its outputs and workspaces: the workspace shown on the output at that place (or of that
/// name, or the only one). None when the answers name no such output, are not understood, or
/// leave nothing of the screen (an output larger than it).
std::optional<QRect> fromWorkspaces(const QRect& geometry, double pixelRatio, const QString& screenName,
                                    const QByteArray& outputs, const QByteArray& workspaces);

}  // namespace ScreenWorkArea

}  // namespace kavrel
