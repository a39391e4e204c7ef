/*
 * Draws a disc with centred text at a size fixed on construction; the caller passes the finished
 * initial, and nothing here shortens it.
 */
#include "Kavrel/Features/Team/MemberAvatar.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QPainter>

namespace kavrel {

MemberAvatar::MemberAvatar(const QString& initial, double diameter, double fontSize, QWidget* parent)
    : QWidget(parent), initial_(initial), diameter_(diameter), fontSize_(fontSize) {
    setFixedSize(int(diameter), int(diameter));
    // Mouse events pass through to the widget underneath, so an avatar inside a clickable row does
    // not swallow the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MemberAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 0, diameter_, diameter_);
    // Without this the disc would get an outline from the default pen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(KavrelColor::grouped.color());
    painter.drawEllipse(disc);
    KavrelTextPainter::drawLine(painter, disc, initial_, KavrelTextFormat::inter(fontSize_, 600),
                                KavrelColor::textPrimary.color(), Qt::AlignCenter);
}

}  // namespace kavrel
