/*
 * Paints a round button with a label under it and drives a pulsing ring around the face. The ring
 * is drawn by a separate halo, because it grows past the control's own bounds; a looping animation
 * supplies its phase and repaints it. Changes to the pulsing flag go through one sync step that
 * switches halo and animation together, while the other setters only store their value and
 * repaint. The pending flag blocks the action, empties the hit shape and greys the drawing.
 */
#include "Kavrel/DesignSystem/RecordControl.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelHalo.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace kavrel {
namespace {

constexpr double face = 72;
constexpr double spacing = 12;
// The face's e1 shadow needs a little room at the sides inside the control.
constexpr double sideRoom = 8;
// The ring grows to 1.9 times the face: 33 points beyond it on every side.
constexpr int ringReach = 34;

KavrelTextFormat labelFormat() { return KavrelTextFormat::of(KavrelTextStyle::buttonLabel); }

}  // namespace

RecordControl::RecordControl(Mode mode, const QString& label, bool pending, bool pulsing, std::function<void()> action,
                             QWidget* parent)
    : KavrelPressable(parent), mode_(mode), pending_(pending), pulsing_(pulsing), action_(std::move(action)),
      ring_(nullptr), pulse_(new QVariantAnimation(this)) {
    setText(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Pending is checked here as well as in hitShape, because a click need not come from the
    // pointer: a key press or a call to click() emits the same signal. The flag is read at the
    // click, so setPending takes effect without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!pending_ && action_) action_();
    });

    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(1500);
    pulse_->setEasingCurve(KavrelMotion::standard());
    pulse_->setLoopCount(-1);
    // Created after the animation, whose current value the drawing callback reads.
    ring_ = new KavrelHalo(this, QMargins(ringReach, ringReach, ringReach, ringReach),
                           [this](QPainter& painter, const QRectF& control) {
                               const double p = pulse_->currentValue().toDouble();
                               // faceRect is in the control's coordinates, while the halo passes
                               // the control's rectangle in its own, so the face is shifted by
                               // that rectangle's corner.
                               const QRectF faceInControl = faceRect().translated(control.topLeft());
                               // The ring fades as it grows: at p = 0 the radius is 36 with
                               // opacity 0.5, at p = 1 it is 68.4 with opacity 0. Half the pen
                               // adds 1 point, so it ends 33.4 points beyond the face, within
                               // ringReach.
                               const double scale = 1.0 + 0.9 * p;
                               QColor red = KavrelColor::redSignal.color();
                               red.setAlphaF(float(0.5 * (1.0 - p)));
                               QPen pen(red, 2);
                               pen.setMiterLimit(10);
                               painter.setPen(pen);
                               painter.setBrush(Qt::NoBrush);
                               const QPointF c = faceInControl.center();
                               painter.drawEllipse(c, face / 2 * scale, face / 2 * scale);
                           });
    connect(pulse_, &QVariantAnimation::valueChanged, ring_, [this] { ring_->update(); });
    // Has to come last, since it uses both the halo and the animation.
    syncRing();
}

void RecordControl::setMode(Mode mode) {
    mode_ = mode;
    update();
}

void RecordControl::setPending(bool pending) {
    pending_ = pending;
    update();
}

void RecordControl::setPulsing(bool pulsing) {
    pulsing_ = pulsing;
    syncRing();
}

void RecordControl::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    // The label's width enters sizeHint, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

bool RecordControl::showsPulseRing() const { return pulsing_ && !KavrelMotion::reduceMotion(); }

// A repeated call with nothing changed leaves a running pulse at its present phase instead of
// starting it over.
void RecordControl::syncRing() {
    const bool show = showsPulseRing();
    ring_->setActive(show);
    if (show && pulse_->state() != QAbstractAnimation::Running) pulse_->start();
    if (!show) pulse_->stop();
}

void RecordControl::changeEvent(QEvent* event) {
    KavrelPressable::changeEvent(event);
    // isGreyed depends on the enabled state, so a change of it alters the glyph and label colours.
    if (event->type() == QEvent::EnabledChange) update();
}

QRectF RecordControl::faceRect() const { return QRectF((width() - face) / 2, 0, face, face); }

QSize RecordControl::sizeHint() const {
    const double labelWidth = KavrelTextPainter::width(text(), labelFormat());
    // The control is at least 72 + 2 × 8 = 88 wide; a wider label widens it, and faceRect keeps
    // the face centred.
    const double w = std::max(face + 2 * sideRoom, labelWidth);
    const double h = face + spacing + KavrelTextPainter::lineHeight(labelFormat());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QPainterPath RecordControl::hitShape() const {
    // An empty path contains no point, so a pending control offers the pointer nothing to hit.
    if (pending_) return {};
    return KavrelPressable::hitShape();
}

KavrelFocusRing::Outline RecordControl::focusOutline() const { return {KavrelShapes::circle(faceRect())}; }

// A mismatch between ring and setting is settled through the event queue, so that halo and
// animation are not switched in the middle of a paint. The shadow goes down first because the face
// is filled over it.
void RecordControl::paintEvent(QPaintEvent*) {
    // Reduced motion is read at every drawing, so a change of the setting shows at the next one.
    if (showsPulseRing() != ring_->isActive()) QMetaObject::invokeMethod(this, [this] { syncRing(); }, Qt::QueuedConnection);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF faceArea = faceRect();
    const QPainterPath faceShape = KavrelShapes::circle(faceArea);
    KavrelShadowPainter::paint(painter, faceShape, KavrelShadow::e1);
    painter.fillPath(faceShape, (hovering() && !pending_ ? KavrelColor::pressed : KavrelColor::canvas).color());
    KavrelShapes::strokeInsideCircle(painter, faceArea, 1, KavrelColor::hairline.color());

    const QColor glyph = (isGreyed() ? KavrelColor::controlOff : KavrelColor::redSignal).color();
    // A 54-point square around the face's centre, which leaves (72 - 54) / 2 = 9 points of face on
    // each side.
    const QRectF glyphArea(faceArea.center().x() - 27, faceArea.center().y() - 27, 54, 54);
    if (mode_ == Mode::start) {
        painter.fillPath(KavrelShapes::circle(glyphArea), glyph);
    } else {
        painter.fillPath(KavrelShapes::continuousRect(glyphArea, 24), glyph);
        const QRectF chip(glyphArea.center().x() - 10, glyphArea.center().y() - 10, 20, 20);
        painter.fillPath(KavrelShapes::continuousRect(chip, 8), KavrelColor::iconChip.color());
    }

    const QRectF labelArea(0, face + spacing, width(), height() - face - spacing);
    KavrelTextPainter::drawLine(painter, labelArea, text(), labelFormat(),
                                (isGreyed() ? KavrelColor::textDisabled : KavrelColor::textPrimary).color(),
                                Qt::AlignHCenter);
}

}  // namespace kavrel
