#include "Kavrel/Native/MainThreadQueue.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kavrel {

namespace {

int toMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0));
}

/// A QTimer living on the UI thread; cancelling stops it from any thread.
///
/// On the timer's own thread a cancelled timer is deleted at once, with its work, unless it is
/// inside its own timeout: a deletion left to the event loop would never run when the loop has
/// ended (the application quitting), and the timer and all its work holds would stay behind.
class MainThreadTimer final : public QueueTimer {
public:
    MainThreadTimer(QTimer* timer, std::shared_ptr<bool> firing) : timer_(timer), firing_(std::move(firing)) {}
    void cancel() override {
        QPointer<QTimer> timer = timer_;
        timer_ = nullptr;
        if (timer.isNull()) {
            return;
        }
        if (QThread::currentThread() == timer->thread()) {
            timer->stop();
            if (*firing_) {
                timer->deleteLater();
            } else {
                delete timer.data();
            }
        } else {
            QMetaObject::invokeMethod(timer.data(), [timer] {
                if (timer) {
                    timer->stop();
                    timer->deleteLater();
                }
            }, Qt::QueuedConnection);
        }
    }

private:
    QPointer<QTimer> timer_;
    std::shared_ptr<bool> firing_;  // true while the timer's work runs, read on its thread only
};

}  // namespace

std::shared_ptr<MainThreadQueue> MainThreadQueue::make() {
    return std::shared_ptr<MainThreadQueue>(new MainThreadQueue());
}

MainThreadQueue::MainThreadQueue() : context_(std::make_unique<QObject>()) {
    if (QCoreApplication::instance() != nullptr) {
        context_->moveToThread(QCoreApplication::instance()->thread());
    }
}

MainThreadQueue::~MainThreadQueue() = default;

void MainThreadQueue::async(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void MainThreadQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context_.get(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool MainThreadQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

std::shared_ptr<QueueTimer> MainThreadQueue::after(double seconds, std::function<void()> work) {
    return every(seconds, -1, std::move(work));
}

std::shared_ptr<QueueTimer> MainThreadQueue::every(double firstSeconds, double intervalSeconds,
                                                   std::function<void()> work) {
    auto* timer = new QTimer();
    timer->moveToThread(context_->thread());
    auto firing = std::make_shared<bool>(false);
    auto handle = std::make_shared<MainThreadTimer>(timer, firing);
    const int first = toMilliseconds(firstSeconds);
    const bool repeats = intervalSeconds >= 0;
    const int interval = toMilliseconds(intervalSeconds);
    auto start = [timer, firing, first, repeats, interval, work = std::move(work)]() mutable {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, firing, repeats, interval, work] {
            if (repeats) {
                timer->setSingleShot(false);
                if (timer->interval() != interval) {
                    timer->start(interval);
                }
            } else {
                timer->deleteLater();
            }
            *firing = true;
            work();
            *firing = false;
        });
        timer->start(first);
    };
    if (isCurrent()) {
        start();
    } else {
        QMetaObject::invokeMethod(timer, std::move(start), Qt::QueuedConnection);
    }
    return handle;
}

}  // namespace kavrel
