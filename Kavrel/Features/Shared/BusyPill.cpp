/*
 * Draws a short caption on a rounded background and offers a row that joins a title to such a
 * pill. The text and look are fixed at construction; the size hint and the painting both derive
 * from them, so the two must use the same padding and text format.
 */
#include "Kavrel/Features/Shared/BusyPill.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace kavrel {
namespace {

// Room on each side of the text, in the size hint as well as in painting. Changing it for only one
// of them would cramp the caption or put extra space around it.
int pillSidePadding(BusyPill::Look look) { return look == BusyPill::Look::floating ? 10 : 8; }

QPainterPath shapeOf(BusyPill::Look look, const QRectF& rect) {
    return look == BusyPill::Look::floating ? KavrelShapes::capsule(rect) : KavrelShapes::continuousRect(rect, 8);
}

}  // namespace

// With a fixed size policy, layouts give the pill exactly its size hint. Only the floating look
// gets a shadow, cast from the same capsule shape that is painted.
BusyPill::BusyPill(const QString& text, Look look, QWidget* parent)
    : QWidget(parent), text_(text), look_(look),
      format_(KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600)) {
    setObjectName(QStringLiteral("busyPill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    if (look == Look::floating) {
        new KavrelShadowCaster(this, KavrelShadow::e1, [](const QRectF& r) { return KavrelShapes::capsule(r); });
    }
}

// The title takes all the spare width, which pushes the pill to the end. The row and its widgets
// have no parent until the caller adds the row to a layout. An empty pill text gives a row without
// a pill.
QHBoxLayout* BusyPill::headerRow(const QString& title, const QString& pillText, Look look) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* label = new KavrelLabel(title, KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                  KavrelColor::textPrimary);
    // DashboardProcessingCard finds the label by this name, so the two must change together.
    label->setObjectName(QStringLiteral("processingTitle"));
    row->addWidget(label, 1);
    if (!pillText.isEmpty()) row->addWidget(new BusyPill(pillText, look));
    return row;
}

// Rounds up so that the text never gets less than it needs: a flat pill with text 41.3 wide asks
// for 41.3 + 16 = 57.3, so 58.
QSize BusyPill::sizeHint() const {
    return QSize(int(std::ceil(KavrelTextPainter::width(text_, format_) + 2 * pillSidePadding(look_))),
                 int(std::ceil(KavrelTextPainter::lineHeight(format_) + 8)));
}

void BusyPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shapeOf(look_, rect()), KavrelColor::card.color());
    const int pad = pillSidePadding(look_);
    const auto colour = look_ == Look::floating ? KavrelColor::textPrimary : KavrelColor::textSecondary;
    KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(pad, 0, -pad, 0), text_, format_, colour.color(),
                                Qt::AlignHCenter);
}

}  // namespace kavrel
