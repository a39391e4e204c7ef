#include "Kavrel/Features/Shared/BackgroundCall.hpp"

#include "Kavrel/Model/BackgroundTasks.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>

namespace kavrel::BackgroundCall {
namespace {

std::atomic<int> running{0};

/// The tasks of every call: joined at quit by `finishAll`, and at the latest when the process
/// ends.
BackgroundTasks& tasks() {
    static BackgroundTasks owned;
    return owned;
}

}  // namespace

void start(QObject* context, std::function<void()> work, std::function<void()> then) {
    ++running;
    QPointer<QObject> guard(context);
    // The work holds what it needs itself (the coordinator by shared pointer).
    tasks().start([work = std::move(work), then = std::move(then), guard]() mutable {
        if (work) work();
        QObject* app = QCoreApplication::instance();
        if (!app) {
            --running;
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [then = std::move(then), guard] {
                --running;
                // Checked on the UI thread, where the screen is destroyed.
                if (guard && then) then();
            },
            Qt::QueuedConnection);
    });
}

int inFlight() { return running.load(); }

void finishAll() { tasks().cancelAndJoinAll(); }

}  // namespace kavrel::BackgroundCall
