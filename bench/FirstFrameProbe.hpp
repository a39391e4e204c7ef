#pragma once

// The start benchmark's measuring point, shared by the application's start and the bare Qt
// Widgets window it is compared with: the moment of the first painted frame of a window, then
// the resident memory after the window idled for a while. Both are printed on standard output
// ("frame <monotonic ns>", "rss <kB>"). The process then goes on running, idle, until it is
// ended from outside, so whoever measures it can read its memory through /proc while it is still
// there; or it ends right at the first frame, for timing the whole process from outside.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace kavrel::bench {

inline std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// VmRSS of this process, from the kernel's own accounting.
inline long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

/// Reports the first paint in `window` once `ready` holds (the content is built), then the
/// resident memory after `idleMs` of idling; with `exitAtFrame` the process ends at the first
/// frame instead, as soon as the frame has gone out: before the events that were already
/// waiting, which are the program's work after its first frame, not part of it.
class FirstFrameProbe final : public QObject {
    Q_OBJECT
public:
    static constexpr int idleMs = 3000;

    FirstFrameProbe(QWidget* window, bool exitAtFrame, std::function<bool()> ready = [] { return true; })
        : window_(window), exitAtFrame_(exitAtFrame), ready_(std::move(ready)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !seen_ && widget && widget->window() == window_ && ready_()) {
            seen_ = true;
            // Nothing more to watch: the idle process runs without the filter.
            qApp->removeEventFilter(this);
            paintedAt_ = monotonicNanoseconds();
            // Handled once the frame is painted and handed to the window system, so the frame
            // itself is not slowed; ahead of every event posted before it.
            QCoreApplication::postEvent(this, new QEvent(frameOut), Qt::HighEventPriority);
            QTimer::singleShot(idleMs, [] {
                std::printf("rss %ld\n", residentKilobytes());
                std::fflush(stdout);
            });
        }
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() != frameOut) return QObject::event(event);
        std::printf("frame %lld\n", static_cast<long long>(paintedAt_));
        std::fflush(stdout);
        if (exitAtFrame_) std::_Exit(0);
        return true;
    }

private:
    static constexpr QEvent::Type frameOut = QEvent::User;

    QWidget* window_;
    bool exitAtFrame_;
    std::function<bool()> ready_;
    bool seen_ = false;
    std::int64_t paintedAt_ = 0;
};

}  // namespace kavrel::bench
