#pragma once

#include "Kavrel/Model/AppModelDesktop.hpp"

#include <memory>

namespace kavrel {

class AppEnvironment;
class DeferredStarts;
class DesktopWindowSource;

/// The one connection to the window system (the X11 window list) that meeting detection, the
/// live indicator and the sign-in panel read. Its connection opens through `starts`: after the
/// window's first frame, unless a question comes sooner.
std::shared_ptr<DesktopWindowSource> makeDesktopWindowSource(AppEnvironment& env, DeferredStarts& starts);

/// The desktop services of the running application for the model: meeting detection over the
/// sound server and the X11 window list (installed as the shared detector), the prompt and live
/// indicator panels, the device watcher, notices over the session bus, the autostart entry,
/// reachability and logind's wake signal. Detection, the device watcher, reachability and the
/// wake signal start (and detection stops) through `starts`, once it opens. UI thread.
AppModelDesktop makeLiveAppModelDesktop(AppEnvironment& env, std::shared_ptr<DesktopWindowSource> windows,
                                        std::shared_ptr<DeferredStarts> starts);

}  // namespace kavrel
