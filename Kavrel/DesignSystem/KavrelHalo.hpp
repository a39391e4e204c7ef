#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace kavrel {

/// Paints behind another widget and beyond its edges: a shadow, a pulse ring.
///
/// Qt clips a widget's painting to its rectangle, so what reaches outside is its own widget: a
/// sibling stacked just under the target, following the target's geometry and visibility,
/// taking no input. The target's parent still clips it, so a target needs some room around it.
class KavrelHalo : public QWidget {
    Q_OBJECT
public:
    /// Paints with the target's rectangle given in the painter's coordinates.
    using Paint = std::function<void(QPainter&, const QRectF& target)>;

    KavrelHalo(QWidget* target, QMargins reach, Paint paint);

    QWidget* target() const { return target_; }
    void setReach(QMargins reach);
    void setActive(bool active);
    bool isActive() const { return active_; }

protected:
    void setPaint(Paint paint) { paint_ = std::move(paint); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    QPointer<QWidget> target_;
    QMargins reach_;
    Paint paint_;
    bool active_ = true;
};

}  // namespace kavrel
