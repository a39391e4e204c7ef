#pragma once

#include <functional>

namespace kavrel {

/// Tells when the machine has woken from sleep.
class WakeMonitor {
public:
    using Handler = std::function<void()>;
    virtual ~WakeMonitor() = default;
    /// Starts watching; `handler` runs on the UI thread after every wake.
    virtual void start(Handler handler) = 0;
};

/// A monitor driven by hand, for tests.
class FakeWakeMonitor final : public WakeMonitor {
public:
    void start(Handler handler) override { handler_ = std::move(handler); }
    void deliverWake() {
        if (handler_) handler_();
    }

private:
    Handler handler_;
};

}  // namespace kavrel
