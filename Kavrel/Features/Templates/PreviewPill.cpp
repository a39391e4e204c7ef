/*
 * Draws a one-line capsule whose kind picks the font, the inset, the fill or outline and the text
 * colour. formatOf() and insetOf() serve both sizeHint() and paintEvent(), so the measured size
 * and the painted text stay in agreement. A new kind needs a case in both of them and in
 * paintEvent().
 */
#include "Kavrel/Features/Templates/PreviewPill.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {

KavrelTextFormat formatOf(PreviewPill::Kind kind) {
    switch (kind) {
        case PreviewPill::Kind::meta:
            return KavrelTextFormat::inter(12, 600, true);
        case PreviewPill::Kind::stone:
            return KavrelTextFormat::inter(12, 400);
        case PreviewPill::Kind::blushTag:
        case PreviewPill::Kind::tag: {
            KavrelTextFormat format = KavrelTextFormat::inter(10, 700, false, 0.6);
            format.upperCase = true;
            return format;
        }
    }
    return {};
}

QSizeF insetOf(PreviewPill::Kind kind) {
    switch (kind) {
        case PreviewPill::Kind::meta:
            return {11, 5};
        case PreviewPill::Kind::stone:
            return {10, 4};
        case PreviewPill::Kind::blushTag:
        case PreviewPill::Kind::tag:
            return {9, 4};
    }
    return {};
}

}  // namespace

PreviewPill::PreviewPill(Kind kind, const QString& text, QWidget* parent) : QWidget(parent), kind_(kind), text_(text) {
    // With a fixed policy the layout gives the pill exactly its sizeHint(), neither stretching nor
    // squeezing it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// A new text changes the width as well as the picture, so the layout is told through
// updateGeometry() before the repaint is asked for.
void PreviewPill::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize PreviewPill::sizeHint() const {
    const KavrelTextFormat format = formatOf(kind_);
    const QSizeF inset = insetOf(kind_);
    // The text is measured in the casing of its format, since capitals are wider. The inset counts
    // on both sides and the sum is rounded up so nothing is clipped: a stone text 30.2 wide gives
    // 30.2 + 20 = 50.2, so 51.
    return QSize(int(std::ceil(KavrelTextPainter::width(format.cased(text_), format) + 2 * inset.width())),
                 int(std::ceil(KavrelTextPainter::lineHeight(format) + 2 * inset.height())));
}

void PreviewPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    KavrelColor text = KavrelColor::textPrimary;
    switch (kind_) {
        case Kind::meta:
            KavrelShapes::strokeInsideCapsule(painter, bounds, 1, KavrelColor::hairline.color());
            break;
        case Kind::stone:
            painter.fillPath(KavrelShapes::capsule(bounds), KavrelColor::ghostSurface.color());
            break;
        case Kind::blushTag:
            painter.fillPath(KavrelShapes::capsule(bounds), KavrelColor::dangerSubtle.color());
            text = KavrelColor::textDangerOnSubtle;
            break;
        case Kind::tag:
            KavrelShapes::strokeInsideCapsule(painter, bounds, 1, KavrelColor::hairline.color());
            text = KavrelColor::textSecondary;
            break;
    }
    const QSizeF inset = insetOf(kind_);
    // Only the left and right insets narrow the text area; the line keeps the full height of the
    // pill.
    KavrelTextPainter::drawLine(painter, bounds.adjusted(inset.width(), 0, -inset.width(), 0), text_, formatOf(kind_),
                                text.color(), Qt::AlignHCenter);
}

}  // namespace kavrel
