#pragma once

#include <QtGui/qwindowdefs.h>

namespace kavrel {

/// The EWMH states of a floating panel on X11: above other windows, sticky on every desktop and
/// left out of task bar and pager. Does nothing off X11.
namespace X11PanelStates {

/// Before the window is mapped: writes the initial states as properties.
void applyBeforeMap(WId window);
/// After mapping: asks the window manager for the same states (it may drop the initial ones).
void requestAfterMap(WId window);
/// True when a compositing manager runs on the X11 screen (transparency is drawn).
bool compositorRuns();
/// True when the application talks to an X11 server.
bool isX11();

}  // namespace X11PanelStates

}  // namespace kavrel
