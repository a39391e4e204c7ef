#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace kavrel {

/// The clock of an endless ambient animation (a breathing dot, a turning spinner): while it
/// runs it asks its widget to repaint at most `framesPerSecond` times a second, and the widget
/// reads the time since the start to draw the frame. A slow curve needs far fewer frames than
/// the screen can show; the toolkit's own animations step at 60 a second.
class AmbientAnimation final : public QObject {
    Q_OBJECT
public:
    AmbientAnimation(QWidget* target, int framesPerSecond);

    void start();
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    int framesPerSecond() const { return framesPerSecond_; }
    /// Milliseconds since `start`; 0 while stopped.
    qint64 elapsed() const;
    /// Where a loop of `periodMs` stands now, from 0 to 1.
    double phase(int periodMs) const;

private:
    QPointer<QWidget> target_;
    int framesPerSecond_;
    QTimer timer_;
    QElapsedTimer since_;
};

}  // namespace kavrel
