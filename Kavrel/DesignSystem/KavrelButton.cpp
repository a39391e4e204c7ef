/*
 * Draws a capsule button whose colours and size come from a `KavrelButtonChrome` made from the
 * current state. Press, release and hover changes go through `stateChanged`, which sends two
 * tweens, one for colour and one for scale, towards the chrome's targets; painting reads their
 * values of the moment. While the scale is above 1, the overflow draws the part outside the
 * widget, using the same scale and background. An optional leading widget is a real child placed
 * by hand, so its placement and the label's painting have to agree.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"

#include "Kavrel/DesignSystem/KavrelGrowthOverflow.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kavrel {
namespace {

QColor mix(const QColor& from, const QColor& to, double amount) {
    // Either end is returned untouched, without a trip through floating point.
    if (amount <= 0) return from;
    if (amount >= 1) return to;
    // A transparent end takes the other end's hue so the fade does not pass through black.
    const QColor a = from.alpha() == 0 ? QColor(to.red(), to.green(), to.blue(), 0) : from;
    const QColor b = to.alpha() == 0 ? QColor(from.red(), from.green(), from.blue(), 0) : to;
    // Linear per channel: from 0.2 to 0.6 at an amount of 0.25 gives 0.3.
    auto lerp = [amount](double x, double y) { return x + (y - x) * amount; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                            float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

}  // namespace

KavrelButton::KavrelButton(const QString& title, KavrelButtonStyle style, QWidget* parent)
    : KavrelPressable(parent), style_(style), active_(new KavrelTween(this, 0)), scale_(new KavrelTween(this, 1)) {
    setText(title);
    setAccessibleName(title);
    // Qt updates the down state before it emits `pressed` and `released`, so `stateChanged`
    // already sees the new one.
    connect(this, &QAbstractButton::pressed, this, [this] { stateChanged(KavrelMotion::pressMs); });
    connect(this, &QAbstractButton::released, this, [this] { stateChanged(KavrelMotion::pressMs); });
    // The growth beyond the widget follows the scale and the colour as they animate.
    const auto followGrowth = [this](double) {
        // The overflow exists only for a style that can grow, and the tweens run for every style.
        if (overflow_) overflow_->refresh();
    };
    scale_->onChange(followGrowth);
    active_->onChange(followGrowth);
    applyStyle();
}

// The overflow asks this button for its shape: it goes first, before QWidget's destructor sends
// its last events.
KavrelButton::~KavrelButton() { delete overflow_.data(); }

void KavrelButton::setButtonStyle(KavrelButtonStyle style) {
    style_ = style;
    applyStyle();
}

// Brings everything that depends on the style into line, on construction and on each later change.
// Shadow and overflow are made when a style first needs them and then kept, so switching back and
// forth creates no second one.
void KavrelButton::applyStyle() {
    setSizePolicy(style_.fullWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (style_.variant == KavrelButtonVariant::signal && !shadow_) {
        shadow_ = new KavrelShadowCaster(this, KavrelShadow::e1, [](const QRectF& r) { return KavrelShapes::capsule(r); });
    }
    // A shadow left from an earlier signal style is switched off here rather than deleted.
    if (shadow_) shadow_->setShadowEnabled(style_.variant == KavrelButtonVariant::signal);
    if (KavrelButtonChrome::largestScale(style_) > 1 && !overflow_) {
        overflow_ = new KavrelGrowthOverflow(this, [this]() -> std::optional<KavrelGrowthOverflow::Grown> {
            const double s = scale_->value();
            // At or below 1 the capsule lies within the widget, so there is nothing to draw
            // outside it.
            if (s <= 1) return std::nullopt;
            return KavrelGrowthOverflow::Grown{KavrelShapes::capsule(scaledCapsule(s)), currentBackground()};
        });
    }
    if (overflow_) overflow_->refresh();
    placeLeading();
    // Another size or width rule changes the size hint, so the surrounding layout has to ask
    // again.
    updateGeometry();
    update();
}

KavrelButtonChrome KavrelButton::chrome() const {
    return KavrelButtonChrome{style_, isEnabled(), isDown(), hovering()};
}

double KavrelButton::currentScale() const { return scale_->value(); }

QRectF KavrelButton::capsule() const { return QRectF(rect()); }

// Grows evenly about the centre: a 200 by 56 capsule at 1.03 becomes 206 by 57.68, which is 3
// beyond each side and 0.84 above and below.
QRectF KavrelButton::scaledCapsule(double scale) const {
    const QRectF bounds = capsule();
    const QSizeF size = bounds.size() * scale;
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QColor KavrelButton::currentBackground() const {
    const KavrelButtonChrome c = chrome();
    // Disabled, the rest and active backgrounds are the same colour, so the tween's progress does
    // not matter.
    if (!c.isEnabled) return c.background(false).color();
    return mix(c.background(false).color(), c.background(true).color(), active_->value());
}

void KavrelButton::setLeading(QWidget* leading, double spacing) {
    // Passing the current widget again keeps it and changes only the spacing.
    if (leading_ && leading_ != leading) leading_->deleteLater();
    leading_ = leading;
    leadingSpacing_ = spacing;
    if (leading_) {
        // `setParent` hides a widget, hence the `show` below.
        leading_->setParent(this);
        // Presses and hovering over the icon must reach the button beneath it.
        leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
        leading_->show();
    }
    placeLeading();
    updateGeometry();
    update();
}

double KavrelButton::leadingWidth() const {
    if (!leading_) return 0;
    // The spacing separates icon and label, so an icon-only button leaves it out and its icon sits
    // in the centre.
    return leading_->sizeHint().width() + (text().isEmpty() ? 0 : leadingSpacing_);
}

// Centres icon and label as one group, with the same sum as `paintEvent`; change both together. In
// a button 200 wide with padding 20, an icon of 20, spacing 8 and a label of 72 make 100 of the
// 160 available, so the icon starts at 20 + 30 = 50 and the label at 78.
void KavrelButton::placeLeading() {
    if (!leading_) return;
    const KavrelButtonMetrics m = KavrelButtonChrome::metrics(style_.size);
    const QSize glyph = leading_->sizeHint();
    const QRectF bounds = capsule();
    const double available = bounds.width() - 2 * m.horizontalPadding;
    // Capped at the available width, so a group that is too wide starts at the left padding
    // instead of further left.
    const double content = std::min(leadingWidth() + KavrelTextPainter::width(text(), m.label), available);
    const double x = bounds.left() + m.horizontalPadding + std::max((available - content) / 2, 0.0);
    leading_->setGeometry(int(std::round(x)), int(std::round(bounds.center().y() - glyph.height() / 2.0)),
                          glyph.width(), glyph.height());
}

void KavrelButton::resizeEvent(QResizeEvent* event) {
    KavrelPressable::resizeEvent(event);
    // No layout manages the leading widget, so each new size has to place it again.
    placeLeading();
}

QSize KavrelButton::sizeHint() const {
    const KavrelButtonMetrics m = KavrelButtonChrome::metrics(style_.size);
    const double w = leadingWidth() + KavrelTextPainter::width(text(), m.label) + 2 * m.horizontalPadding;
    // Rounded up, so a fraction of a point never costs the label its room.
    return QSize(int(std::ceil(w)), int(std::ceil(m.minHeight)));
}

QSize KavrelButton::minimumSizeHint() const {
    const KavrelButtonMetrics m = KavrelButtonChrome::metrics(style_.size);
    // Leaves room for the padding and about one character, whatever the label: the small size
    // gives 2 × 16 + 15 = 47 wide.
    return QSize(int(std::ceil(2 * m.horizontalPadding + m.label.size)), int(std::ceil(m.minHeight)));
}

// The capsule at rest, not the scaled one, so the shape does not shift under the pointer while the
// button animates.
QPainterPath KavrelButton::hitShape() const { return KavrelShapes::capsule(capsule()); }

void KavrelButton::hoverChanged() { stateChanged(KavrelMotion::hoverMs); }

void KavrelButton::changeEvent(QEvent* event) {
    KavrelPressable::changeEvent(event);
    // The chrome reads the enabled state at paint time, so a repaint is enough to change the
    // colours.
    if (event->type() == QEvent::EnabledChange) update();
}

// Aims both tweens at the state of this moment; the caller picks the duration, since hover and
// press have their own.
void KavrelButton::stateChanged(int durationMs) {
    const KavrelButtonChrome c = chrome();
    active_->animateTo(c.active() ? 1 : 0, durationMs, KavrelMotion::standard());
    scale_->animateTo(c.scale(c.active()), durationMs, KavrelMotion::standard());
}

void KavrelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KavrelButtonChrome c = chrome();
    const KavrelButtonMetrics m = KavrelButtonChrome::metrics(style_.size);

    // At rest the capsule fills the widget; grown, what lies beyond the widget's edges is drawn
    // by the overflow, and this drawing is cut at them.
    const QRectF bounds = capsule();
    const double s = scale_->value();
    // Moving the centre to the origin before scaling keeps it in place, so the button shrinks and
    // grows evenly on all sides.
    painter.translate(bounds.center());
    painter.scale(s, s);
    painter.translate(-bounds.center());

    const QColor background = currentBackground();
    const QPainterPath shape = KavrelShapes::capsule(bounds);
    if (background.alpha() > 0) painter.fillPath(shape, background);
    if (auto border = c.border()) KavrelShapes::strokeInsideCapsule(painter, bounds, 1, border->color());

    const QRectF labelRect = bounds.adjusted(m.horizontalPadding, 0, -m.horizontalPadding, 0);
    if (leading_) {
        // The text follows the leading view; the pair is centred as one.
        const double glyph = leadingWidth();
        const double content = std::min(glyph + KavrelTextPainter::width(text(), m.label), labelRect.width());
        const double x = labelRect.left() + std::max((labelRect.width() - content) / 2, 0.0) + glyph;
        KavrelTextPainter::drawLine(painter, QRectF(x, labelRect.top(), labelRect.right() - x, labelRect.height()),
                                    text(), m.label, c.foreground().color(), Qt::AlignLeft);
        return;
    }
    KavrelTextPainter::drawLine(painter, labelRect, text(), m.label, c.foreground().color(), Qt::AlignHCenter);
}

}  // namespace kavrel
