#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelRoom.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QWidget>

namespace kavrel {
namespace {

constexpr double ringWidth = 2;
constexpr double ringGap = 1;  // between the control's edge and an outside ring

// `shape` grown by `distance` on every side, corners rounded.
QPainterPath grown(const QPainterPath& shape, double distance) {
    QPainterPathStroker stroker;
    stroker.setWidth(2 * distance);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(shape).united(shape).simplified();
}

QPainterPath outsideBand(const QPainterPath& shape) {
    return grown(shape, ringGap + ringWidth).subtracted(grown(shape, ringGap));
}

// The mirror of the outside band: a 1-point gap (where a group draws its border), then the band.
QPainterPath insideBand(const QPainterPath& shape) {
    auto edge = [&shape](double depth) {
        QPainterPathStroker stroker;
        stroker.setWidth(2 * depth);
        stroker.setJoinStyle(Qt::RoundJoin);
        return stroker.createStroke(shape).intersected(shape);
    };
    return edge(ringGap + ringWidth).subtracted(edge(ringGap));
}

}  // namespace

class KavrelFocusRing::Band final : public QWidget {
    Q_OBJECT
public:
    explicit Band(QWidget* parent) : QWidget(parent), opacity(new KavrelTween(this, 0)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    KavrelTween* opacity;
    QPainterPath path;  // in the band's own coordinates

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity->value() <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = KavrelColor::focusRing.color();
        colour.setAlphaF(colour.alphaF() * float(opacity->value()));
        painter.fillPath(path, colour);
    }
};

KavrelFocusRing::KavrelFocusRing(QWidget* control, Shape shape)
    : QObject(control), control_(control), shape_(std::move(shape)) {
    control_->installEventFilter(this);
}

KavrelFocusRing::~KavrelFocusRing() { delete band_.data(); }

bool KavrelFocusRing::isShown() const { return band_ && band_->isVisible() && band_->opacity->target() > 0; }

double KavrelFocusRing::opacity() const { return band_ ? band_->opacity->value() : 0; }

QWidget* KavrelFocusRing::band() const { return band_; }

void KavrelFocusRing::reshape() {
    if (band_) place();
}

bool KavrelFocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == control_) focusIn(static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched == control_) focusOut(static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::KeyPress:
            // A key on a control focused by a click: the user now works from the keyboard.
            if (watched == control_ && control_->hasFocus() && !visibleFocus_) {
                visibleFocus_ = true;
                setWanted(true);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            if (band_) place();
            break;
        default: break;
    }
    return false;
}

void KavrelFocusRing::focusIn(Qt::FocusReason reason) {
    switch (reason) {
        case Qt::MouseFocusReason: visibleFocus_ = false; break;
        // The window or a menu gives back what it took: the ring shows as it did before.
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason: break;
        default: visibleFocus_ = true; break;
    }
    setWanted(visibleFocus_);
}

void KavrelFocusRing::focusOut(Qt::FocusReason) { setWanted(false); }

void KavrelFocusRing::setWanted(bool wanted) {
    wanted_ = wanted;
    if (!wanted && !band_) return;
    if (!band_) {
        if (!control_->parentWidget()) return;
        band_ = new Band(control_->parentWidget());
        band_->opacity->onChange([this](double value) {
            if (value <= 0 && !wanted_ && band_) band_->hide();
        });
    }
    place();
    band_->opacity->animateTo(wanted ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard());
}

void KavrelFocusRing::place() {
    QWidget* host = control_->parentWidget();
    if (!host) {
        band_->hide();
        return;
    }
    const Outline outline = shape_();
    QPainterPath shape = outline.inside ? insideBand(outline.path) : outsideBand(outline.path);
    // In the nearest ancestor that holds the whole ring, so no edge of it is cut off.
    KavrelRoom::Host room = KavrelRoom::find(control_, shape.boundingRect().toAlignedRect());
    if (!room.fits && !outline.inside) {
        // Flush with the window's edge: no room outside anywhere, so the ring goes inside.
        shape = insideBand(outline.path);
        room = {host, shape.boundingRect().toAlignedRect().translated(control_->pos()), true};
    }
    host = room.widget;
    const QRect needed = room.rect;
    if (band_->parentWidget() != host) band_->setParent(host);
    // The control's ancestors below the ring's parent move the control without moving the ring.
    ancestors_.watch(control_, host);

    band_->setGeometry(needed);
    band_->path = shape.translated(control_->mapTo(host, QPoint(0, 0)) - needed.topLeft());
    const bool shown = control_->isVisibleTo(host) && (wanted_ || band_->opacity->value() > 0);
    if (shown) {
        band_->raise();
        band_->show();
    } else {
        band_->hide();
    }
    band_->update();
}

}  // namespace kavrel

#include "KavrelFocusRing.moc"
