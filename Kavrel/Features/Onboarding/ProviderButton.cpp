/*
 * Draws a capsule-shaped sign-in button with a provider's mark and a title that may wrap, and
 * wires it to the sign-in controller. The size methods and paintEvent() work from the same
 * constants and the same titleWidth(), so the height the layout reserves fits the text that is
 * painted. Pointer changes pass through hoverChanged() to the callback given at construction,
 * which forSignIn() uses to prepare a sign-in before the click.
 */
#include "Kavrel/Features/Onboarding/ProviderButton.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/Model/OAuthController.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kavrel {

namespace {
constexpr int logoBox = 28;
constexpr int logoSpacing = 12;
constexpr int sidePadding = 16;
constexpr int providerButtonHeight = 52;
constexpr int wrappedPadding = 8;

KavrelTextFormat titleFormat() { return KavrelTextFormat::of(KavrelTextStyle::buttonLabel); }

// The room left for the title: a button 300 wide leaves 300 - 32 - 28 - 12 = 228.
double titleWidth(int buttonWidth) { return buttonWidth - sidePadding * 2 - logoBox - logoSpacing; }

// The providers' own brand colours: marks are never tinted.
constexpr QRgb microsoftSquares[4] = {qRgb(242, 80, 34), qRgb(127, 186, 0), qRgb(0, 164, 239), qRgb(255, 185, 0)};
constexpr QRgb googleArcs[4] = {qRgb(66, 133, 244), qRgb(52, 168, 83), qRgb(251, 188, 5), qRgb(234, 67, 53)};
}  // namespace

ProviderButton::ProviderButton(OAuthProvider provider, const QString& title, std::function<void(bool)> onHover,
                               QWidget* parent)
    : KavrelPressable(parent), provider_(provider), onHover_(std::move(onHover)) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Both callbacks hold the controller through a QPointer, so they do nothing once it has been
// destroyed. The cache is shared with the hover callback, which keeps it alive as long as the
// button.
ProviderButton* ProviderButton::forSignIn(OAuthProvider provider, OAuthController* oauth,
                                          std::shared_ptr<OAuthPrepareCache> prepareCache) {
    KavrelCopy& copy = KavrelCopy::shared();
    const bool microsoft = provider == OAuthProvider::microsoft;
    QPointer<OAuthController> controller(oauth);
    auto* button = new ProviderButton(
        provider, microsoft ? copy.text("onboarding.welcome.btn.microsoft") : copy.text("onboarding.welcome.btn.google"),
        [controller, prepareCache, provider](bool entered) {
            // Prefetches only on entering, and only with a live controller and an empty cache;
            // without a cache, hovering starts nothing.
            if (entered && controller && prepareCache && !prepareCache->hasValue()) controller->prefetch(provider);
        });
    button->setObjectName(microsoft ? QStringLiteral("providerMicrosoft") : QStringLiteral("providerGoogle"));
    QObject::connect(button, &QAbstractButton::clicked, button, [controller, provider] {
        if (controller) controller->start(provider);
    });
    return button;
}

QSize ProviderButton::sizeHint() const {
    // Rounded up, since losing a fraction of a pixel would make a title wrap at its own preferred
    // width.
    const int label = int(std::ceil(KavrelTextPainter::width(text(), titleFormat())));
    return {sidePadding * 2 + logoBox + logoSpacing + label, providerButtonHeight};
}

// Leaves out the title, so a layout may squeeze the button below its one-line width and let the
// title wrap.
QSize ProviderButton::minimumSizeHint() const { return {sidePadding * 2 + logoBox + logoSpacing, providerButtonHeight}; }

int ProviderButton::heightForWidth(int width) const {
    const double title = KavrelTextPainter::wrappedHeight({{text(), KavrelColor::textPrimary}}, titleFormat(), titleWidth(width));
    // The padding counts only once the text outgrows the fixed height: a title 30 high needs 46
    // and stays at 52, one 40 high gives 56.
    return std::max(providerButtonHeight, int(std::ceil(title)) + 2 * wrappedPadding);
}

QPainterPath ProviderButton::hitShape() const {
    QPainterPath capsule;
    // A radius of half the height makes the ends semicircles, also when a wrapped title has made
    // the button taller.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule;
}

void ProviderButton::hoverChanged() {
    update();
    if (onHover_) onHover_(hovering());
}

void ProviderButton::paintLogo(QPainter& painter, const QRectF& box, OAuthProvider provider) {
    // The caller's pen and render hints come back at restore(), so the mark can be drawn in the
    // middle of other painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (provider == OAuthProvider::microsoft) {
        const double side = 18.0;
        // With a side of 18 the gap is about 0.86 and each square about 8.57, so two squares and
        // the gap fill the side exactly. In the loop, index % 2 picks the column and index / 2 the
        // row.
        const double gap = side / 21.0;
        const double square = (side - gap) / 2.0;
        const QPointF origin = box.center() - QPointF(side / 2, side / 2);
        for (int index = 0; index < 4; ++index) {
            const QRectF cell(origin.x() + (index % 2) * (square + gap), origin.y() + (index / 2) * (square + gap),
                              square, square);
            painter.fillRect(cell, QColor(microsoftSquares[index]));
        }
    } else {
        // A ring in the four brand colours with the bar of the "G".
        const double side = 20.0;
        // The pen is centred on the path, so the ring is drawn smaller than the mark: radius 7.5
        // plus half the pen width of 4 reaches 9.5 from the centre, within the 20 box.
        const QRectF ring(box.center() - QPointF(side / 2 - 2.5, side / 2 - 2.5), QSizeF(side - 5, side - 5));
        const int starts[4] = {-45, 225, 135, 45};
        const int spans[4] = {-90, -90, -90, -60};
        for (int index = 0; index < 4; ++index) {
            painter.setPen(QPen(QColor(googleArcs[index]), 4.0, Qt::SolidLine, Qt::FlatCap));
            // drawArc() takes sixteenths of a degree, so 225 becomes 3600; negative spans run
            // clockwise.
            painter.drawArc(ring, starts[index] * 16, spans[index] * 16);
        }
        painter.setPen(QPen(QColor(googleArcs[0]), 4.0, Qt::SolidLine, Qt::FlatCap));
        // The extra 2 is half the pen width, which ends the bar at the ring's outer edge.
        painter.drawLine(QPointF(box.center().x(), box.center().y()), QPointF(ring.right() + 2, box.center().y()));
    }
    painter.restore();
}

void ProviderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = hitShape();
    painter.fillPath(capsule, KavrelColor::canvas.color());
    painter.fillPath(capsule, hoverTint(KavrelColor::pressed));
    QPainterPath inner;
    // Inset by half a pixel so that the 1-wide outline falls wholly inside the widget instead of
    // being cut at its edge.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    inner.addRoundedRect(edge, edge.height() / 2.0, edge.height() / 2.0);
    painter.setPen(QPen(KavrelColor::borderControl.color(), 1.0));
    painter.drawPath(inner);

    const QRectF logo(sidePadding, (height() - logoBox) / 2.0, logoBox, logoBox);
    paintLogo(painter, logo, provider_);
    // A title wider than its room wraps, centred as a block beside the logo.
    const double room = titleWidth(width());
    // Measured with the same text, format and room as in heightForWidth(). At a height of 52, a
    // title 20 high starts at 16.
    const double title = KavrelTextPainter::wrappedHeight({{text(), KavrelColor::textPrimary}}, titleFormat(), room);
    KavrelTextPainter::drawWrapped(painter, QRectF(logo.right() + logoSpacing, (height() - title) / 2.0, room, title),
                                   {{text(), KavrelColor::textPrimary}}, titleFormat());
}

}  // namespace kavrel
