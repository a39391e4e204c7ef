#pragma once

#include "Kavrel/Model/AppModelDesktop.hpp"

namespace kavrel {

class AppEnvironment;

/// The desktop services of the running application for the model: meeting detection over the
/// sound server and the X11 window list (installed as the shared detector), the prompt and live
/// indicator panels, the device watcher, notices over the session bus, the autostart entry,
/// reachability and logind's wake signal. UI thread.
AppModelDesktop makeLiveAppModelDesktop(AppEnvironment& env);

}  // namespace kavrel
