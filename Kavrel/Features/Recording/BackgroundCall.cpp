#include "Kavrel/Features/Recording/BackgroundCall.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <thread>

namespace kavrel::BackgroundCall {
namespace {
std::atomic<int> running{0};
}

void start(QObject* context, std::function<void()> work, std::function<void()> then) {
    ++running;
    QPointer<QObject> guard(context);
    // The work holds what it needs itself (the coordinator by shared pointer); nobody joins the
    // thread: a finalise wait may outlast the screen that started it.
    std::thread([work = std::move(work), then = std::move(then), guard]() mutable {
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
    }).detach();
}

int inFlight() { return running.load(); }

}  // namespace kavrel::BackgroundCall
