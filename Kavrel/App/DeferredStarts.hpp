#pragma once

#include <functional>
#include <vector>

namespace kavrel {

/// Starts held back until the window's first frame: the desktop services that nothing on the
/// first screen shows (meeting detection, the device watcher, reachability, the wake signal)
/// each cost the start a round trip or a scan. Before `open` each start waits in turn; once
/// open, it runs at once. A stop given in the meantime waits behind its start, so the order
/// the caller asked for holds. UI thread.
class DeferredStarts {
public:
    /// Runs `start` now when open, else once `open` is called.
    void run(std::function<void()> start);
    /// Runs what waits, in the order given, and every later start at once. Again: nothing.
    void open();
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace kavrel
