#pragma once

#include <string>

namespace kavrel {

/// Asks for a real-time priority for the calling thread, the one that reads the sound server's
/// streams: on a busy machine an ordinary thread wakes late and its sound waits on the server.
/// The scheduler grants it where the process may (a real-time limit, or the capability);
/// otherwise the desktop's RealtimeKit is asked over the system bus, as the sound server's own
/// clients ask for their data threads. Where neither grants it the thread runs as it was; that is
/// written to the log once for the process, not for every thread.
class RealtimeThread {
public:
    /// The priority asked for (within the range RealtimeKit grants by default).
    static constexpr int priority = 10;
    /// The longest the thread may run without blocking, a limit RealtimeKit insists on (µs).
    static constexpr long runLimitMicroseconds = 200000;
    /// How long the system bus is given to answer (ms).
    static constexpr int busTimeoutMilliseconds = 500;

    /// For the calling thread; true when it runs at a real-time priority now.
    static bool request();

private:
    /// Through RealtimeKit; on failure, why.
    static bool throughRealtimeKit(std::string& problem);
};

}  // namespace kavrel
