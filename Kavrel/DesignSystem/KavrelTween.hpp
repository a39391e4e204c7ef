#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace kavrel {

/// One animated number of a control (a hover amount, a thumb position, a scale), repainting
/// its widget on every step. Under reduced motion every change lands at once.
class KavrelTween final : public QObject {
    Q_OBJECT
public:
    KavrelTween(QWidget* target, double initial);

    double value() const { return value_; }
    double target() const { return end_; }
    bool isRunning() const;

    /// Moves to `end` over `durationMs` along `curve`; at once under reduced motion.
    void animateTo(double end, int durationMs, const QEasingCurve& curve);
    /// Moves to `end` at once, stopping any running animation.
    void jumpTo(double end);
    /// The level meter and the waveform animate whatever the desktop asks; they turn this off.
    void setFollowsReducedMotion(bool follows) { followsReducedMotion_ = follows; }
    /// Called with every new value, after the widget has been asked to repaint.
    void onChange(std::function<void(double)> callback) { onChange_ = std::move(callback); }

private:
    void set(double value);

    QPointer<QWidget> widget_;
    QVariantAnimation* animation_;
    double value_;
    double end_;
    std::function<void(double)> onChange_;
    bool followsReducedMotion_ = true;
};

}  // namespace kavrel
