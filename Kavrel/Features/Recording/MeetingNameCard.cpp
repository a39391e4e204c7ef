/*
 * Wraps a line edit in a hand-painted card and ties the two together through focus. A press on the
 * card moves focus to the field; the field's focus events, caught by the event filter, drive a
 * tween between 0 and 1; painting turns the tween's value into the border colour. The pencil
 * stands outside the layout and is placed on each resize.
 */
#include "Kavrel/Features/Recording/MeetingNameCard.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// Mixes each channel, alpha included, in a straight line: 0.2 and 0.6 at t = 0.5 give 0.4. At t =
// 0 the result is a, at 1 it is b.
QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

MeetingNameCard::MeetingNameCard(const QString& caption, const QString& placeholder, QWidget* parent)
    : QWidget(parent), field_(new KavrelLineEdit()), focus_(new KavrelTween(this, 0)) {
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);

    auto* column = new QVBoxLayout(this);
    // The extra 36 on the right keep the text clear of the pencil. In a card 300 wide the text
    // ends at 248, while a pencil 16 wide spans 268 to 284.
    column->setContentsMargins(16, 8, 16 + 36, 8);
    column->setSpacing(2);
    auto* label = new KavrelLabel(caption, KavrelTextStyle::caption, KavrelColor::textSecondary);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label);

    field_->setFont(KavrelTextFormat::inter(16, 500).font());
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(caption);
    // Focus goes to the field and not to the card, so the card has to watch the field for it.
    field_->installEventFilter(this);
    column->addWidget(field_);

    auto* pencil = new KavrelIcon(Lucide::pencil, 16, KavrelColor::textTertiary, this);
    pencil->setAttribute(Qt::WA_TransparentForMouseEvents);
    pencil->setObjectName(QStringLiteral("meetingNamePencil"));
}

void MeetingNameCard::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    field_->setFocus(Qt::MouseFocusReason);
}

bool MeetingNameCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        focus_->animateTo(event->type() == QEvent::FocusIn ? 1 : 0, KavrelMotion::pressMs, KavrelMotion::standard());
    // The event is passed on, so the field still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void MeetingNameCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(KavrelShapes::continuousRect(bounds, 16), KavrelColor::canvas.color());
    const QColor border =
        blend(KavrelColor::borderControl.color(), KavrelColor::hairlineStrong.color(), focus_->value());
    KavrelShapes::strokeInsideRect(painter, bounds, 16, 1, border);
}

void MeetingNameCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Found by the object name set in the constructor, so the two must match. At a height of 52 a
    // pencil 16 high sits 18 from the top.
    if (auto* pencil = findChild<KavrelIcon*>(QStringLiteral("meetingNamePencil"))) {
        const QSize size = pencil->sizeHint();
        pencil->setGeometry(width() - 16 - size.width(), (height() - size.height()) / 2, size.width(), size.height());
    }
}

}  // namespace kavrel
