/*
 * Paints a rounded background beneath its child widgets and a border above them, with an optional
 * shadow cast by a separate widget. Everything reads the one stored look when it paints, so
 * replacing the look needs only repaints and a shadow update. Content asks for the rounded shape
 * in its own coordinates to clip itself to the corners.
 */
#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QPainter>

namespace kavrel {

// The border is drawn over the content, so it is a child kept on top of the others.
class KavrelSurface::BorderOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit BorderOverlay(KavrelSurface* surface) : QWidget(surface), surface_(surface) {
        // The overlay covers the whole surface, so without this it would take the clicks meant for
        // the content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Look& look = surface_->look();
        if (!look.border) return;
        QPainter painter(this);
        KavrelShapes::strokeInsideRect(painter, rect(), look.radius, 1, look.border->color());
    }

private:
    KavrelSurface* surface_;
};

KavrelSurface::KavrelSurface(Look look, QWidget* parent) : QWidget(parent), look_(look) {
    border_ = new BorderOverlay(this);
    // This must follow the overlay's creation, because setLook updates `border_`.
    setLook(look);
}

void KavrelSurface::setLook(Look look) {
    look_ = look;
    // The caster is made for the first look with a shadow and then kept; a later look without one
    // only switches it off. Its shape function reads `look_` on each call, so a new radius needs
    // no new caster.
    if (look_.shadow && !shadow_) {
        shadow_ = new KavrelShadowCaster(this, *look_.shadow, [this](const QRectF& r) {
            return KavrelShapes::continuousRect(r, look_.radius);
        });
    }
    if (shadow_) {
        if (look_.shadow) shadow_->setTier(*look_.shadow);
        shadow_->setShadowEnabled(look_.shadow.has_value());
    }
    update();
    border_->update();
}

QPainterPath KavrelSurface::shapeFor(const QWidget* descendant) const {
    // `descendant` must lie below this surface. For a row at (0, 40) the shape moves up by 40,
    // which puts the surface's top left corner at (0, -40) in the row.
    const QPoint offset = descendant->mapTo(this, QPoint(0, 0));
    return KavrelShapes::continuousRect(rect(), look_.radius).translated(-offset);
}

QPainterPath KavrelSurface::enclosingShape(const QWidget* widget) {
    // The search starts at the parent, so a surface passed in finds the one around it and not
    // itself.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* surface = qobject_cast<const KavrelSurface*>(w)) return surface->shapeFor(widget);
    }
    return {};
}

QPainterPath KavrelSurface::rowShape(const QWidget* row) {
    QPainterPath shape;
    shape.addRect(row->rect());
    const QPainterPath enclosing = enclosingShape(row);
    return enclosing.isEmpty() ? shape : shape.intersected(enclosing);
}

bool KavrelSurface::event(QEvent* event) {
    // Creating the overlay sends ChildAdded here before `border_` has been assigned.
    if (!border_) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::Resize: border_->setGeometry(rect()); break;
        // A new child is stacked on top of its siblings, so the overlay is raised again to keep
        // the border above the content.
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::LayoutRequest: border_->raise(); break;
        default: break;
    }
    return QWidget::event(event);
}

void KavrelSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = look_.background.color();
    if (background.alpha() > 0) painter.fillPath(KavrelShapes::continuousRect(rect(), look_.radius), background);
}

}  // namespace kavrel

#include "KavrelSurface.moc"
