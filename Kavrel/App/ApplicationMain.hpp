#pragma once

#include <functional>

namespace kavrel {

class KavrelApp;

/// The program's whole start and run: the display platform, the toolkit's application, the
/// reduced-motion watch, then the component gallery or the application and its event loop.
/// `launched` is called once the application has started in this process (not when the start
/// handed its address to a running one), before the event loop runs. Answers the exit status.
int runApplication(int argc, char* argv[], const std::function<void(KavrelApp&)>& launched = {});

}  // namespace kavrel
