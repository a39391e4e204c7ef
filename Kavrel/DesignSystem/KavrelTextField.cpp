/*
 * Draws a field's background, border and focus ring around a child line edit that does the text
 * editing. An event filter watches the edit's focus changes and starts the tween, whose value
 * becomes the ring's opacity at the next paint. Text and focus go straight to the edit.
 */
#include "Kavrel/DesignSystem/KavrelTextField.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace kavrel {

KavrelTextField::KavrelTextField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), edit_(new KavrelLineEdit(this)), ring_(new KavrelTween(this, 0)) {
    edit_->setPlaceholderText(placeholder);
    auto* layout = new QHBoxLayout(this);
    // The text starts 16 points inside the field, which itself starts 3 points inside the widget,
    // so 19 from the widget's edge.
    layout->setContentsMargins(ringOutset + 16, ringOutset, ringOutset + 16, ringOutset);
    layout->addWidget(edit_, 1, Qt::AlignVCenter);
    setFixedHeight(52 + 2 * ringOutset);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
}

QString KavrelTextField::text() const { return edit_->text(); }
void KavrelTextField::setText(const QString& text) { edit_->setText(text); }
double KavrelTextField::focusRingOpacity() const { return ring_->value(); }

bool KavrelTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        ring_->animateTo(event->type() == QEvent::FocusIn ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard());
    }
    // The event is only observed; returning true would keep the edit from receiving its own focus
    // change.
    return false;
}

void KavrelTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF field = QRectF(rect()).adjusted(ringOutset, ringOutset, -ringOutset, -ringOutset);
    painter.fillPath(KavrelShapes::continuousRect(field, 16), KavrelColor::canvas.color());
    KavrelShapes::strokeInsideRect(painter, field, 16, 1, KavrelColor::borderControl.color());
    if (ring_->value() > 0) {
        QColor ring = KavrelColor::focusRing.color();
        // Multiplying keeps the colour's own alpha as the upper limit, reached when the tween is
        // at 1.
        ring.setAlphaF(ring.alphaF() * float(ring_->value()));
        // The stroke is drawn inwards from 3 points outside the field and is 2 wide, so a 1-point
        // gap remains. The outward 3 must not exceed `ringOutset`, or the widget's edge cuts the
        // ring.
        KavrelShapes::strokeInsideRect(painter, field.adjusted(-3, -3, 3, 3), 18, 2, ring);
    }
}

}  // namespace kavrel
