/*
 * Paints a button's face behind whatever child widgets are placed in it. The setters only store a
 * value and ask for a repaint; the paint routine then settles which fill applies from the stored
 * face, the selection and the hover, press and enabled states. Once a layout is set, it also
 * decides the button's size.
 */
#include "Kavrel/DesignSystem/PlainButton.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>

namespace kavrel {

PlainButton::PlainButton(const QString& accessibleName, std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent) {
    setAccessibleName(accessibleName);
    // Reached by Tab; a click does not take the focus from a field being edited.
    setFocusPolicy(Qt::TabFocus);
    // Calling an empty std::function throws, so without an action nothing is connected. Passing
    // the button as context ends the connection when the button is destroyed.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

PlainButton* PlainButton::icon(Lucide icon, double iconSize, KavrelColor tint, double frame,
                               const QString& accessibleName, std::function<void()> action) {
    // The button starts without a parent, so the caller has to place it in a layout, give it a
    // parent or delete it.
    auto* button = new PlainButton(accessibleName, std::move(action));
    button->setFixedSize(int(frame), int(frame));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KavrelIcon(icon, iconSize, tint), 0, Qt::AlignCenter);
    return button;
}

void PlainButton::setFace(Face face) {
    face_ = face;
    update();
}

void PlainButton::setSelectedFill(std::optional<KavrelColor> fill) {
    selectedFill_ = fill;
    update();
}

void PlainButton::childEvent(QChildEvent* event) {
    KavrelPressable::childEvent(event);
    // What the face shows never takes the press away from the button.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PlainButton::sizeHint() const {
    if (layout()) return layout()->sizeHint();
    return KavrelPressable::sizeHint();
}

QSize PlainButton::minimumSizeHint() const {
    if (layout()) return layout()->minimumSize();
    return KavrelPressable::minimumSizeHint();
}

// The sign of the radius picks the outline: negative gives a circle, exactly 0 a plain rectangle,
// and a positive value a rounded rectangle.
QPainterPath PlainButton::shape() const {
    const QRectF bounds = rect();
    if (face_.radius < 0) return KavrelShapes::circle(bounds);
    if (face_.radius == 0) {
        QPainterPath path;
        path.addRect(bounds);
        return path;
    }
    return KavrelShapes::continuousRect(bounds, face_.radius);
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row of a rounded card fills no further than the card's corners.
    const QPainterPath surface = KavrelSurface::enclosingShape(this);
    // An empty surface path counts as no limit. Intersecting with it would leave nothing to fill.
    const QPainterPath path = surface.isEmpty() ? shape() : shape().intersected(surface);
    std::optional<KavrelColor> fill = face_.fill;
    // A selected fill wins over hover and press, and applies to a disabled button too. Without a
    // hover fill, the resting fill stays.
    if (selectedFill_) fill = selectedFill_;
    else if (isEnabled() && (hovering() || isDown()) && face_.hoverFill) fill = face_.hoverFill;
    if (fill) painter.fillPath(path, fill->color());
    if (face_.border) {
        if (face_.radius < 0) KavrelShapes::strokeInsideCircle(painter, rect(), 1, face_.border->color());
        else KavrelShapes::strokeInsideRect(painter, rect(), std::max(face_.radius, 0.0), 1, face_.border->color());
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QPen pen(KavrelColor::focusRing.color(), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A 2-point pen reaches 1 point to either side of its path, so the inset of 1 keeps the
        // whole ring inside the widget.
        const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (face_.radius < 0) painter.drawEllipse(inner);
        else painter.drawPath(KavrelShapes::continuousRect(inner, std::max(face_.radius, 8.0)));
    }
}

}  // namespace kavrel
