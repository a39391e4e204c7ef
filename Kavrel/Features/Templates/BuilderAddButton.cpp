/*
 * A dashed capsule button with a plus and a label, sized to its content. The size hint and the
 * painting use the same paddings, gap and text format, so a change to one of these has to be made
 * in both.
 */
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {
constexpr double plusSize = 11;
}

BuilderAddButton::BuilderAddButton(Form form, const QString& label, std::function<void()> action, QWidget* parent)
    : KavrelPressable(parent), form_(form), label_(label) {
    setAccessibleName(label);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is left unconnected, because calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

KavrelTextFormat BuilderAddButton::format() const {
    return KavrelTextFormat::inter(12, form_ == Form::chip ? 500 : 600);
}

QSize BuilderAddButton::sizeHint() const {
    // A chip with a label 40 wide needs 10 + 11 + 5 + 40 + 10 = 76.
    const double w = 10 + plusSize + gap() + KavrelTextPainter::width(label_, format()) + 10;
    const double h = std::max(KavrelTextPainter::lineHeight(format()), plusSize) + 12;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QPainterPath BuilderAddButton::hitShape() const { return KavrelShapes::capsule(rect()); }

void BuilderAddButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = KavrelColor::textSecondary.color();
    KavrelIcon::paint(painter, QRectF(10, 0, plusSize, height()), Lucide::plus, plusSize, tint);
    KavrelTextPainter::drawLine(painter, QRectF(10 + plusSize + gap(), 0, width() - 20 - plusSize - gap(), height()),
                                label_, format(), tint);
    QPen dash(KavrelColor::hairlineDashed.color(), 1.5);
    // 4 / 1.5 units of a 1.5 wide pen make dashes and gaps of 4.
    dash.setDashPattern({4 / 1.5, 4 / 1.5});  // in units of the pen's width
    painter.setPen(dash);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the stroke is not clipped at the widget's edge.
    painter.drawPath(KavrelShapes::capsule(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
}

}  // namespace kavrel
