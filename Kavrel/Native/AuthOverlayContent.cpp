/*
 * Lays out and paints a card with a spinner beside a title, a wrapping subtitle and a cancel
 * button. The constructor builds the column once with empty texts; the setters fill the labels
 * later and report that the size hint may have changed. A click on the button leaves as a signal,
 * so the card's user decides what cancelling does.
 */
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Native/AuthOverlayContent.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Native/SmallSpinner.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

namespace {
constexpr int panelWidth = 300;
constexpr int padding = 16;
}  // namespace

AuthOverlayContent::AuthOverlayContent(QWidget* parent) : QWidget(parent) {
    // The corners outside the rounded shape stay unpainted and show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    // Leaves 300 - 2 * 16 = 268 across for the texts and the button.
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(new SmallSpinner(this), 0, Qt::AlignVCenter);
    title_ = new KavrelLabel(QString(), KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                             KavrelColor::textPrimary, this);
    title_->setObjectName(QStringLiteral("authOverlayTitle"));
    row->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(row);
    subtitle_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary, this);
    subtitle_->setObjectName(QStringLiteral("authOverlaySubtitle"));
    subtitle_->setWrapping(true);
    column->addWidget(subtitle_);
    column->addSpacing(4);
    const QString cancelText = KavrelCopy::shared().text("onboarding.forgot_password.cta_back");
    auto* cancel = new KavrelButton(cancelText, {KavrelButtonVariant::secondary, KavrelButtonSize::s, true}, this);
    cancel->setObjectName(QStringLiteral("authOverlayCancel"));
    cancel->setAccessibleName(cancelText);
    column->addWidget(cancel);
    cancel_ = cancel;
    connect(cancel, &QAbstractButton::clicked, this, &AuthOverlayContent::cancelRequested);
}

void AuthOverlayContent::setTitle(const QString& title) {
    title_->setText(title);
    // The size hint follows the texts, so the surrounding layout has to ask for it again.
    updateGeometry();
}

void AuthOverlayContent::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    updateGeometry();
}

QString AuthOverlayContent::title() const { return title_->text(); }
QString AuthOverlayContent::subtitle() const { return subtitle_->text(); }
QWidget* AuthOverlayContent::cancelButton() const { return cancel_; }

// A layout in which nothing trades height for width answers -1 to heightForWidth; its plain size
// hint then gives the height.
QSize AuthOverlayContent::sizeHint() const {
    // As high as the texts need at the fixed width.
    return {panelWidth, layout()->heightForWidth(panelWidth) > 0 ? layout()->heightForWidth(panelWidth)
                                                                 : layout()->sizeHint().height()};
}

void AuthOverlayContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path: moved in by half, the outline lies wholly inside the
    // widget instead of losing its outer half at the edges.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(KavrelColor::hairline.color(), 1));
    painter.setBrush(KavrelColor::pillSurface.color());
    painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
}

}  // namespace kavrel
