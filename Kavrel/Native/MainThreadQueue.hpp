#pragma once

#include "Platform/Audio/SerialQueue.hpp"

#include <memory>

class QObject;

namespace kavrel {

/// The Qt UI thread as a serial queue: work and timers run in its event loop. The desktop
/// services take a queue so that tests can hand them a hand-driven one instead.
class MainThreadQueue final : public SerialQueue, public std::enable_shared_from_this<MainThreadQueue> {
public:
    static std::shared_ptr<MainThreadQueue> make();
    ~MainThreadQueue() override;

    void async(std::function<void()> work) override;
    void sync(const std::function<void()>& work) override;
    bool isCurrent() const override;
    std::shared_ptr<QueueTimer> after(double seconds, std::function<void()> work) override;
    std::shared_ptr<QueueTimer> every(double firstSeconds, double intervalSeconds, std::function<void()> work) override;

private:
    MainThreadQueue();
    std::unique_ptr<QObject> context_;
};

}  // namespace kavrel
