#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace kavrel::test {

/// Counts the frames each top-level window draws while it lives: every repaint of a window goes
/// out as one update request to its top-level, however many of its widgets changed.
class FrameCounter final : public QObject {
    Q_OBJECT
public:
    FrameCounter() {
        QCoreApplication::instance()->installEventFilter(this);
        since_.start();
    }
    ~FrameCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    /// Frames of `window` so far.
    int frames(const QWidget* window) const { return frames_.value(window->window(), 0); }
    /// Frames a second of `window` since the counter started.
    double perSecond(const QWidget* window) const {
        return since_.elapsed() > 0 ? frames(window) * 1000.0 / since_.elapsed() : 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            const QWidget* top = nullptr;
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
                top = widget;
            } else if (auto* window = qobject_cast<QWindow*>(watched)) {
                for (QWidget* candidate : QApplication::topLevelWidgets()) {
                    if (candidate->windowHandle() == window) top = candidate;
                }
            }
            if (top) ++frames_[top];
        }
        return false;
    }

private:
    QHash<const QWidget*, int> frames_;
    QElapsedTimer since_;
};

}  // namespace kavrel::test
