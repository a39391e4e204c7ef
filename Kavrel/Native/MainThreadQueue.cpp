/*
 * Runs work on the application's thread by posting it to a context object that lives there. Timers
 * are created on the calling thread, moved over and started there; the caller gets a handle whose
 * guarded pointer turns null when the timer is deleted, so a late cancel does nothing.
 */
#include "Kavrel/Native/MainThreadQueue.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kavrel {

namespace {

// Negative values and NaN fail the test and give 0. Rounding up keeps a wait from being cut short
// (0.0101 s becomes 11 ms), and the cap keeps the result inside an int.
int toMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 2'000'000'000.0));
}

/// A QTimer living on the UI thread; cancelling stops it from any thread.
class MainThreadTimer final : public QueueTimer {
public:
    explicit MainThreadTimer(QTimer* timer) : timer_(timer) {}
    void cancel() override {
        QPointer<QTimer> timer = timer_;
        if (timer.isNull()) {
            return;
        }
        // A QTimer may only be stopped on its own thread. From elsewhere the stop is posted, and
        // the pointer is tested again there because the timer may be gone by then.
        if (QThread::currentThread() == timer->thread()) {
            timer->stop();
            timer->deleteLater();
        } else {
            QMetaObject::invokeMethod(timer.data(), [timer] {
                if (timer) {
                    timer->stop();
                    timer->deleteLater();
                }
            }, Qt::QueuedConnection);
        }
        timer_ = nullptr;
    }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

std::shared_ptr<MainThreadQueue> MainThreadQueue::make() {
    return std::shared_ptr<MainThreadQueue>(new MainThreadQueue());
}

MainThreadQueue::MainThreadQueue() : context_(std::make_unique<QObject>()) {
    // Without an application object the context stays on the thread that made the queue.
    if (QCoreApplication::instance() != nullptr) {
        context_->moveToThread(QCoreApplication::instance()->thread());
    }
}

MainThreadQueue::~MainThreadQueue() = default;

void MainThreadQueue::async(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void MainThreadQueue::sync(const std::function<void()>& work) {
    // A blocking call to one's own thread would wait for itself forever, so the work runs
    // directly.
    if (isCurrent()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context_.get(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

bool MainThreadQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

std::shared_ptr<QueueTimer> MainThreadQueue::after(double seconds, std::function<void()> work) {
    // A negative interval means one firing.
    return every(seconds, -1, std::move(work));
}

std::shared_ptr<QueueTimer> MainThreadQueue::every(double firstSeconds, double intervalSeconds,
                                                   std::function<void()> work) {
    auto* timer = new QTimer();
    timer->moveToThread(context_->thread());
    auto handle = std::make_shared<MainThreadTimer>(timer);
    const int first = toMilliseconds(firstSeconds);
    const bool repeats = intervalSeconds >= 0;
    const int interval = toMilliseconds(intervalSeconds);
    // The queue's context adopts the timer on its own thread, so a timer still pending (or
    // cancelled, its deletion not yet run) when the queue goes is deleted with it.
    auto start = [timer, context = QPointer<QObject>(context_.get()), first, repeats, interval,
                  work = std::move(work)]() mutable {
        if (context.isNull()) {
            timer->deleteLater();
            return;
        }
        timer->setParent(context);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, repeats, interval, work] {
            if (repeats) {
                timer->setSingleShot(false);
                if (timer->interval() != interval) {
                    timer->start(interval);
                }
            } else {
                // Deletion waits until control is back in the event loop, so the work below still
                // runs first.
                timer->deleteLater();
            }
            work();
        });
        timer->start(first);
    };
    if (isCurrent()) {
        start();
    } else {
        // Posted to the timer, not the context: a call to a deleted context would be dropped and
        // the parentless timer never deleted.
        QMetaObject::invokeMethod(timer, std::move(start), Qt::QueuedConnection);
    }
    return handle;
}

}  // namespace kavrel
