#pragma once

#include "Kavrel/Native/AmbientAnimation.hpp"
#include "KavrelCore/Recording/RecordingTimerAnchor.hpp"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>

class QHBoxLayout;
class QSpacerItem;

namespace kavrel {

class PanelIconButton;
class RecPilDot;
class RecordingTimerText;

/// The live indicator's pill: a collapse toggle, the pulsing red dot, the elapsed time and a
/// red stop button, expanded or collapsed. It holds no recording state of its own: the
/// application model sets what it shows and answers its two requests.
class LiveIndicatorContent final : public QWidget {
    Q_OBJECT
public:
    /// `pulseTime` drives the dot's pulse (the monotonic clock by default).
    explicit LiveIndicatorContent(QWidget* parent = nullptr, AmbientAnimation::TimeSource pulseTime = {});
    /// The dot pulses on `frames`, shared with the other views that move while recording.
    explicit LiveIndicatorContent(FrameClock* frames, QWidget* parent = nullptr);

    bool isCollapsed() const { return collapsed_; }
    void setCollapsed(bool collapsed);
    /// The user pause: grey, still dot.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void setTimerAnchor(std::optional<RecordingTimerAnchor> anchor);

    /// The pill's size, insets included.
    QSize pillSize() const;
    QSize sizeHint() const override;

    PanelIconButton* collapseButton() const { return collapseButton_; }
    PanelIconButton* stopButton() const { return stopButton_; }
    RecordingTimerText* timerText() const { return timer_; }
    RecPilDot* dot() const { return dot_; }

signals:
    /// The collapse toggle was clicked: the model flips its collapsed state.
    void collapseToggleRequested();
    /// The stop button was clicked.
    void stopRequested();
    /// The pill's size changed (also during the collapse animation).
    void pillSizeChanged(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LiveIndicatorContent(QWidget* parent, RecPilDot* dot);
    void applyLook(double progress);
    void animateTo(bool collapsed);
    /// Places the pill and tells of its size when that changed.
    void reportPillSize();

    bool collapsed_ = false;
    bool paused_ = false;
    double progress_ = 0;  // 0 expanded, 1 collapsed
    QWidget* pill_;
    QHBoxLayout* row_;
    /// toggle–dot, dot–time, time–stop
    std::array<QSpacerItem*, 3> gaps_{};
    PanelIconButton* collapseButton_;
    RecPilDot* dot_;
    RecordingTimerText* timer_;
    PanelIconButton* stopButton_;
    QSize lastReported_;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace kavrel
