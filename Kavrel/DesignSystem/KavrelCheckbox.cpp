/*
 * Draws a checkbox whose look follows an animated amount from 0 to 1. Toggling starts the tween,
 * and paintEvent reads its value to cross-fade border, fill and mark. The label is a child widget,
 * sized and placed around the same box and gap widths throughout.
 */
#include "Kavrel/DesignSystem/KavrelCheckbox.hpp"


#include "Kavrel/DesignSystem/KavrelCheckShape.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QPainter>

namespace kavrel {
namespace {
constexpr int box = 22;
constexpr int gap = 12;

// Scales the colour's own alpha instead of replacing it, so a translucent palette entry stays
// translucent at amount 1.
QColor faded(QColor color, double amount) {
    color.setAlphaF(color.alphaF() * float(amount));
    return color;
}
}  // namespace

KavrelCheckbox::KavrelCheckbox(const QString& label, bool isOn, QWidget* parent)
    : KavrelPressable(parent), on_(new KavrelTween(this, isOn ? 1 : 0)) {
    setCheckable(true);
    // Set before the connection below, so a box created on starts at 1 without animating.
    setChecked(isOn);
    setAccessibleName(label);
    if (!label.isEmpty()) {
        label_ = new KavrelLabel(label, KavrelTextStyle::body, KavrelColor::textPrimary, this);
        label_->setWrapping(true);
        // Clicks on the text fall through to the button beneath.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::toggled, this,
            [this](bool on) { on_->animateTo(on ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard()); });
}

double KavrelCheckbox::onAmount() const { return on_->value(); }

QSize KavrelCheckbox::sizeHint() const {
    if (!label_) return {box, box};
    const QSize text = label_->sizeHint();
    // The extra 1 matches the label's top offset in resizeEvent: text 30 high asks for 31.
    return QSize(box + gap + text.width(), std::max(box, text.height() + 1));
}

QSize KavrelCheckbox::minimumSizeHint() const {
    if (!label_) return {box, box};
    return QSize(box + gap + label_->minimumSizeHint().width(), box);
}

int KavrelCheckbox::heightForWidth(int width) const {
    if (!label_) return box;
    // At width 200 the label wraps in 200 - 22 - 12 = 166, as in resizeEvent; the floor of 1 keeps
    // that width positive.
    return std::max(box, label_->heightForWidth(std::max(1, width - box - gap)) + 1);
}

void KavrelCheckbox::resizeEvent(QResizeEvent*) {
    if (label_) {
        const int w = std::max(1, width() - box - gap);
        label_->setGeometry(box + gap, 1, w, label_->heightForWidth(w));
    }
}

KavrelFocusRing::Outline KavrelCheckbox::focusOutline() const {
    return {KavrelShapes::continuousRect(QRectF(0, 0, box, box), 8)};
}

void KavrelCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, box, box);
    const double t = on_->value();
    painter.fillPath(KavrelShapes::continuousRect(frame, 8), KavrelColor::canvas.color());
    // At t = 0.25 the fill has a quarter of its alpha and the border three quarters.
    if (t > 0) painter.fillPath(KavrelShapes::continuousRect(frame, 8), faded(KavrelColor::controlAccent.color(), t));
    if (t < 1) KavrelShapes::strokeInsideRect(painter, frame, 8, 1.5, faded(KavrelColor::hairlineStrong.color(), 1 - t));
    if (isChecked() || t > 0) {
        KavrelCheckShape::stroke(painter, frame, 16, 5.0 / 3.0, faded(KavrelColor::textOnAccent.color(), t));
    }
}

}  // namespace kavrel
