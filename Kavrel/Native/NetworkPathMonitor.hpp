#pragma once

#include <functional>

namespace kavrel {

/// Tells whether the machine can reach the network, and every change of that.
class NetworkPathMonitor {
public:
    using Handler = std::function<void(bool satisfied)>;
    virtual ~NetworkPathMonitor() = default;
    /// Starts watching; `handler` runs on the UI thread for every update, the first one
    /// included.
    virtual void start(Handler handler) = 0;
};

/// A monitor driven by hand, for tests.
class FakeNetworkPathMonitor final : public NetworkPathMonitor {
public:
    void start(Handler handler) override { handler_ = std::move(handler); }
    bool isStarted() const { return static_cast<bool>(handler_); }
    void deliver(bool satisfied) {
        if (handler_) handler_(satisfied);
    }

private:
    Handler handler_;
};

}  // namespace kavrel
