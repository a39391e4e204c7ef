/*
 * Draws one line of text centred in a filled capsule and sizes the widget to fit it. One text
 * format serves both measuring and painting, so the two agree. A new text makes the layout measure
 * again, while a change of colour alone only repaints.
 */
#include "Kavrel/Features/Templates/TemplateStatusChip.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {
KavrelTextFormat chipFormat() { return KavrelTextFormat::inter(11, 700); }
}  // namespace

TemplateStatusChip::TemplateStatusChip(const QString& text, bool failed, QWidget* parent)
    : QWidget(parent), text_(text), failed_(failed) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void TemplateStatusChip::setContent(const QString& text, bool failed) {
    if (text == text_ && failed == failed_) return;
    const bool resized = text != text_;
    text_ = text;
    failed_ = failed;
    setAccessibleName(text);
    if (resized) updateGeometry();
    update();
}

QSize TemplateStatusChip::sizeHint() const {
    // The 16 is the 8 that paintEvent insets on each side. A text 40.2 wide gives 56.2, which
    // sizeHint rounds up to 57 so the text still gets its full measured width.
    const double w = KavrelTextPainter::width(text_, chipFormat()) + 16;
    const double h = KavrelTextPainter::lineHeight(chipFormat()) + 6;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void TemplateStatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(KavrelShapes::capsule(bounds), (failed_ ? KavrelColor::dangerSubtle : KavrelColor::grouped).color());
    KavrelTextPainter::drawLine(painter, bounds.adjusted(8, 0, -8, 0), text_, chipFormat(),
                                (failed_ ? KavrelColor::textDangerOnSubtle : KavrelColor::textSecondary).color(),
                                Qt::AlignHCenter);
}

}  // namespace kavrel
