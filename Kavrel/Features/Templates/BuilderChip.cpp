/*
 * A capsule chip that shows an active or inactive look and can carry a small remove button as a
 * child widget. The active flag decides the fill, the text colour, the font weight and the tint of
 * the x, so setActive has to refresh all of them. The size hint, the placing of the x and the text
 * area in the painting rely on the same paddings.
 */
#include "Kavrel/Features/Templates/BuilderChip.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {

constexpr int removeSize = 14;

KavrelTextFormat chipFormat(bool active) { return KavrelTextFormat::inter(12, active ? 600 : 500); }
KavrelColor removeTint(bool active) { return active ? KavrelColor::textOnAccent : KavrelColor::textPrimary; }

}  // namespace

BuilderChip::BuilderChip(const QString& label, bool active, std::function<void()> action,
                         std::function<void()> onRemove, QWidget* parent)
    : KavrelPressable(parent), label_(label), active_(active) {
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label);
    setCheckable(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    // Without a remove action no button is made and remove_ stays null, which the other methods
    // check before they use it.
    if (onRemove) {
        remove_ = PlainButton::icon(Lucide::x, 10, removeTint(active_), removeSize, removeTooltip(label), std::move(onRemove));
        remove_->setParent(this);
        remove_->setObjectName(QStringLiteral("chipRemove"));
        remove_->setToolTip(removeTooltip(label));
        remove_->setFocusPolicy(Qt::NoFocus);
        auto* fade = new QGraphicsOpacityEffect(remove_);
        fade->setOpacity(0.75);
        remove_->setGraphicsEffect(fade);
    }
}

void BuilderChip::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // Only the icon's tint changes; the button and its connection stay as they are.
    if (remove_)
        if (auto* icon = remove_->findChild<KavrelIcon*>()) icon->setTint(removeTint(active_));
    // The active label is bolder, so wider.
    updateGeometry();
    update();
}

QString BuilderChip::removeTooltip(const QString& label) {
    // One pass: a label that itself holds the placeholder is not expanded again.
    return KavrelCopy::fill(KavrelCopy::shared().text("mac.rec_remove_x"), {{u"name", label}});
}

// A label 40 wide takes 40 + 20 = 60, and with the x 60 + 6 + 14 = 80. The height is the taller of
// text line and x plus 12, so a line of 15 gives 27.
QSize BuilderChip::sizeHint() const {
    const KavrelTextFormat format = chipFormat(active_);
    double w = KavrelTextPainter::width(label_, format) + 20;
    if (remove_) w += 6 + removeSize;
    const double h = std::max<double>(KavrelTextPainter::lineHeight(format), removeSize) + 12;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void BuilderChip::resizeEvent(QResizeEvent* event) {
    KavrelPressable::resizeEvent(event);
    // Keeps the x 10 from the right edge and centred in height: in a chip of 80 by 27 it sits at
    // 56, 6.
    if (remove_) remove_->move(width() - 10 - removeSize, (height() - removeSize) / 2);
}

QPainterPath BuilderChip::hitShape() const { return KavrelShapes::capsule(rect()); }

void BuilderChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fills the hit shape itself, so the visible capsule and that shape cannot drift apart.
    painter.fillPath(hitShape(), (active_ ? KavrelColor::controlAccent : KavrelColor::grouped).color());
    QRectF text = QRectF(rect()).adjusted(10, 0, -10, 0);
    // Leaves out the x and its gap: in a chip 80 wide the text runs from 10 to 50.
    if (remove_) text.setRight(text.right() - 6 - removeSize);
    KavrelTextPainter::drawLine(painter, text, label_, chipFormat(active_),
                                (active_ ? KavrelColor::textOnAccent : KavrelColor::textPrimary).color());
}

}  // namespace kavrel
