#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace kavrel {

class KavrelShadowCaster;
class KavrelTransformEffect;

/// A hint bubble in the accent colour, optionally with a tail pointing at what it explains.
/// It enters by fading, sliding and growing into place, and asks to be dismissed (`onDismiss`)
/// on a click elsewhere in its window or on Escape there, but only while no overlay (a dialog,
/// the footer menu) is open. The click still reaches what it hit; Escape is swallowed. It never
/// hides itself: its owner removes it.
class FloatingCoachmark final : public QWidget {
    Q_OBJECT
public:
    enum class TailEdge { top, bottom };

    /// The tail reaches this far beyond the bubble's edge (its tip 10, its flat side 1 inside).
    static constexpr int tailReach = 11;

    FloatingCoachmark(std::optional<TailEdge> tail, std::function<void()> onDismiss, QWidget* content,
                      QWidget* parent = nullptr);
    ~FloatingCoachmark() override;

    std::optional<TailEdge> tail() const { return tail_; }
    /// The bubble's rectangle in the widget's coordinates.
    QRectF bubbleRect() const;
    /// The tail's shape in the widget's coordinates; empty without a tail.
    QPainterPath tailPath() const;
    /// Whether a point of the widget lies on the bubble or its tail.
    bool contains(const QPointF& point) const;
    /// Whether the event monitors are installed.
    bool isMonitoring() const { return monitoring_; }

    /// The entrance's drawn state: 0 before, 1 when settled.
    double entrance() const { return entrance_; }
    /// The entrance's vertical offset in points right now.
    double entranceOffset() const;

    /// The tail's outline in its 40 × 12 design box, scaled into `rect`, tip pointing down.
    static QPainterPath tailShape(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installMonitors();
    void removeMonitors();
    void setEntrance(double value);

    std::optional<TailEdge> tail_;
    std::function<void()> onDismiss_;
    bool monitoring_ = false;
    double entrance_ = 0;
    QVariantAnimation* animation_ = nullptr;
    KavrelShadowCaster* shadow_ = nullptr;
    KavrelTransformEffect* contentEffect_ = nullptr;
};

}  // namespace kavrel
