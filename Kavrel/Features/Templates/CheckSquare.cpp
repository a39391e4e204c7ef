/*
 * Paints a check square from `on_` and passes clicks to `onToggle` without changing `on_` itself.
 * The square therefore looks the same after a click until its owner answers with setOn().
 */
#include "Kavrel/Features/Templates/CheckSquare.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QPainter>

namespace kavrel {

CheckSquare::CheckSquare(bool on, std::function<void()> onToggle, QWidget* parent) : KavrelPressable(parent), on_(on) {
    setFixedSize(18, 18);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    if (onToggle) connect(this, &QAbstractButton::clicked, this, [onToggle = std::move(onToggle)] { onToggle(); });
}

// An equal value returns early, so owners can call this on every refresh without causing a
// repaint. The accessible description has to change along with `on_`, as it is the state in words.
void CheckSquare::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    update();
}

void CheckSquare::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(KavrelShapes::continuousRect(bounds, 6), (on_ ? KavrelColor::controlAccent : KavrelColor::canvas).color());
    if (on_) {
        KavrelIcon::paint(painter, bounds, Lucide::check, 12, KavrelColor::textOnAccent.color());
    } else {
        KavrelShapes::strokeInsideRect(painter, bounds, 6, 1.5, KavrelColor::hairlineStrong.color());
    }
}

}  // namespace kavrel
