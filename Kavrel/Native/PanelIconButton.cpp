/*
 * Paints a button whose whole appearance comes from a Look value. setLook stores it, resizes the
 * widget and asks for a repaint; paintEvent then builds the picture from back to front: glow,
 * background, symbol, pressed shade. The glow colour is copied once in the constructor and
 * painting uses that copy, so a glow in a later Look has no effect.
 */
#include "Kavrel/Native/PanelIconButton.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kavrel {

namespace {

/// Stroke width of a symbol at `points` in `weight`, after the system symbols' proportions.
double strokeFor(double points, QFont::Weight weight) {
    // At 20 points a normal weight gives 1.8 and DemiBold 2.4; at 10.08 points the normal weight's
    // 0.907 is raised to 1 so that the line does not get too thin.
    const double factor = weight <= QFont::Light ? 0.07 : weight >= QFont::DemiBold ? 0.12 : 0.09;
    return std::max(1.0, points * factor);
}

}  // namespace

PanelIconButton::PanelIconButton(Look look, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Has to come before setLook, because look is moved from there.
    madeGlow_ = look.glowColor;
    setLook(std::move(look));
}

void PanelIconButton::setLook(Look look) {
    look_ = std::move(look);
    setAccessibleName(look_.accessibilityLabel);
    // sizeHint reads look_, so the size can follow only after look_ has been replaced.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

double PanelIconButton::symbolPointSize() const { return look_.iconPointSize.value_or(look_.size * 0.42); }

QSize PanelIconButton::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(look_.size));
    return {edge, edge};
}

void PanelIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double diameter = std::min(bounds.width(), bounds.height());
    const QRectF disc(bounds.x() + (bounds.width() - diameter) / 2, bounds.y() + (bounds.height() - diameter) / 2,
                      diameter, diameter);
    if (madeGlow_ && look_.circular) {
        // A soft glow hanging a little below a disc 12 points smaller than the button.
        const QRectF glowDisc = disc.adjusted(6, 6, -6, -6).translated(0, 6);
        QColor glow = *madeGlow_;
        // The largest and faintest ring comes first. Alpha rises from 0.0075 at ring 8 to 0.06 at
        // ring 1, and the overlaps add up towards the middle, which gives the soft edge.
        for (int ring = 8; ring > 0; --ring) {
            glow.setAlphaF(0.5 * 0.12 * (9 - ring) / 8.0);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(glowDisc.adjusted(-ring, -ring, ring, ring));
        }
    }
    const bool drawsFill = look_.backgroundColor.alpha() > 0;
    if (drawsFill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.backgroundColor);
        if (look_.circular) {
            painter.drawEllipse(disc);
        } else {
            painter.drawRoundedRect(bounds, look_.cornerRadius, look_.cornerRadius);
        }
    }
    const double points = symbolPointSize();
    const QPointF centre = bounds.center();
    const double half = points / 2;
    QPen pen(look_.iconColor, strokeFor(points, look_.symbolWeight), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (look_.systemImage == QLatin1String("minus") || look_.systemImage == QLatin1String("plus")) {
        painter.drawLine(QPointF(centre.x() - half, centre.y()), QPointF(centre.x() + half, centre.y()));
        if (look_.systemImage == QLatin1String("plus")) {
            painter.drawLine(QPointF(centre.x(), centre.y() - half), QPointF(centre.x(), centre.y() + half));
        }
    } else if (look_.systemImage == QLatin1String("stop.fill")) {
        // At 10 points the square has an edge of 8.6 and a corner radius of about 1.55. It is
        // filled without the pen, whose stroke would make it larger.
        const double edge = points * 0.86;
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.iconColor);
        painter.drawRoundedRect(QRectF(centre.x() - edge / 2, centre.y() - edge / 2, edge, edge), edge * 0.18,
                                edge * 0.18);
    }
    // Drawn last so that the shade darkens symbol and background alike.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 30));
        if (look_.circular) {
            painter.drawEllipse(disc);
        } else {
            painter.drawRoundedRect(bounds, look_.cornerRadius, look_.cornerRadius);
        }
    }
}

}  // namespace kavrel
