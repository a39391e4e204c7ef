#pragma once

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTest>
#include <QWidget>

#include <optional>

namespace kavrel::test {

/// Left clicks stamped as the window system stamps them: each event carries the moment it was
/// made on a clock of its own, however late the UI thread comes to handle it. A press within
/// the double-click interval and distance of the last one comes with its double-click event, as
/// Qt sends them. QTest's own clicks come half a second apart, never as a double-click.
class TimedClicks {
public:
    /// Starts well past every click QTest has sent, and keeps QTest's later clicks past its own.
    TimedClicks() : now_(quint64(QTest::lastMouseTimestamp) + 10'000) {}

    /// The events' clock goes on by `ms` (back, where negative).
    void wait(qint64 ms) { now_ = quint64(qint64(now_) + ms); }
    quint64 now() const { return now_; }

    /// A click at `position` in `widget` now, its release `holdMs` later.
    void click(QWidget* widget, QPoint position, int holdMs = 60) {
        const QPointF global = widget->mapToGlobal(QPointF(position));
        const QStyleHints* hints = QGuiApplication::styleHints();
        const bool second = lastPress_ && now_ >= lastPress_->first &&
                            now_ - lastPress_->first < quint64(hints->mouseDoubleClickInterval()) &&
                            (global - lastPress_->second).manhattanLength() <= hints->mouseDoubleClickDistance();
        send(widget, QEvent::MouseButtonPress, position, Qt::LeftButton);
        // The press that ends a double-click starts none of its own.
        lastPress_.reset();
        if (second) {
            send(widget, QEvent::MouseButtonDblClick, position, Qt::LeftButton);
        } else {
            lastPress_.emplace(now_, global);
        }
        now_ += quint64(holdMs);
        send(widget, QEvent::MouseButtonRelease, position, Qt::NoButton);
        QTest::lastMouseTimestamp = int(now_ + 10'000);
        now_ -= quint64(holdMs);
    }

private:
    void send(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButtons buttons) const {
        QMouseEvent event(type, QPointF(position), widget->mapToGlobal(QPointF(position)), Qt::LeftButton, buttons,
                          Qt::NoModifier, QPointingDevice::primaryPointingDevice());
        event.setTimestamp(now_);
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(widget, &event);
    }

    quint64 now_;
    std::optional<std::pair<quint64, QPointF>> lastPress_;
};

}  // namespace kavrel::test
