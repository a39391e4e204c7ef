/*
 * Assembles the prompt pill as a single row of child widgets and turns their clicks into three
 * signals. The constructor does the whole assembly from left to right: badge, title above the
 * question and mute link, the two action buttons, then close. Clicking changes nothing in the
 * widget itself; hiding and deleting it are left to whoever receives the signals. The size comes
 * from the layout, and paintEvent draws the pill behind the children to fit it.
 */
#include "Kavrel/Native/MeetingPromptContent.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Native/PanelTextButton.hpp"
#include "Kavrel/Native/PromptRecordButton.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

namespace {

/// The grey disc with the video icon at the start of the prompt.
class PromptBadge final : public QWidget {
    Q_OBJECT
public:
    explicit PromptBadge(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this, the painter's default pen would draw an outline around the disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::grouped.color());
        painter.drawEllipse(QRectF(rect()));
        KavrelIcon::paint(painter, QRectF(rect()), Lucide::video, 16, KavrelColor::textPrimary.color());
    }
};

}  // namespace

MeetingPromptContent::MeetingPromptContent(const QString& appName, QWidget* parent)
    : QWidget(parent), appName_(appName) {
    // Keeps the corners outside the rounded shape see-through, so that no opaque rectangle shows
    // behind the pill's round ends.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);
    // Pins the widget to the layout's size hint: the pill follows the size of its labels and
    // buttons and cannot be resized from outside.
    row->setSizeConstraint(QLayout::SetFixedSize);

    row->addWidget(new PromptBadge(this), 0, Qt::AlignVCenter);

    // Made without a parent because addLayout below hands it to the row, which then owns it. The
    // labels and buttons inside belong to this widget.
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    const KavrelCopy& copy = KavrelCopy::shared();
    auto* title = new KavrelLabel(copy.text("mac.prompt_title", {{u"app", appName}}),
                                  KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                  KavrelColor::textPrimary, this);
    title->setObjectName(QStringLiteral("meetingPromptTitle"));
    texts->addWidget(title);
    auto* question = new QHBoxLayout();
    question->setSpacing(4);
    auto* ask = new KavrelLabel(copy.text("mac.prompt_question"), KavrelTextStyle::caption, KavrelColor::textSecondary, this);
    ask->setObjectName(QStringLiteral("meetingPromptQuestion"));
    question->addWidget(ask, 0, Qt::AlignVCenter);
    auto* mute = new PanelTextButton(copy.text("mac.prompt_mute"), KavrelTextStyle::caption,
                                     KavrelColor::textSecondary, QMargins(), true, this);
    mute->setObjectName(QStringLiteral("meetingPromptMute"));
    mute->setPlainToolTip(copy.text("mac.prompt_mute_help", {{u"app", appName}}));
    question->addWidget(mute, 0, Qt::AlignVCenter);
    texts->addLayout(question);
    row->addLayout(texts);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(6);
    auto* record = new PromptRecordButton(copy.text("mac.prompt_record"), this);
    record->setObjectName(QStringLiteral("meetingPromptRecord"));
    actions->addWidget(record, 0, Qt::AlignVCenter);
    auto* notNow = new PanelTextButton(copy.text("mac.prompt_not_now"), KavrelTextStyle::subtext,
                                       KavrelColor::textSecondary, QMargins(6, 7, 6, 7), false, this);
    notNow->setObjectName(QStringLiteral("meetingPromptNotNow"));
    actions->addWidget(notNow, 0, Qt::AlignVCenter);
    row->addLayout(actions);

    auto* close = new PanelTextButton(Lucide::x, 12, KavrelColor::textSecondary, QSize(18, 18),
                                      copy.text("mac.prompt_close"), this);
    close->setObjectName(QStringLiteral("meetingPromptClose"));
    row->addWidget(close, 0, Qt::AlignVCenter);

    // Signals are chained to signals, and the checked argument of clicked is dropped. "Not now"
    // and close share dismissRequested, so a receiver cannot tell them apart.
    connect(record, &QAbstractButton::clicked, this, &MeetingPromptContent::recordRequested);
    connect(notNow, &QAbstractButton::clicked, this, &MeetingPromptContent::dismissRequested);
    connect(close, &QAbstractButton::clicked, this, &MeetingPromptContent::dismissRequested);
    connect(mute, &QAbstractButton::clicked, this, &MeetingPromptContent::muteRequested);
}

// The constructor installs the row as this widget's layout, so the pointer is set by the time
// anyone can ask.
QSize MeetingPromptContent::sizeHint() const { return layout()->sizeHint(); }

void MeetingPromptContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on its path, so half of it would fall outside the widget
    // without this inset. A widget of 300 by 56 gives a shape of 299 by 55 and a radius of 27.5,
    // which makes both ends full half circles.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = shape.height() / 2;
    painter.setPen(QPen(KavrelColor::hairline.color(), 1));
    painter.setBrush(KavrelColor::pillSurface.color());
    painter.drawRoundedRect(shape, radius, radius);
}

}  // namespace kavrel

#include "MeetingPromptContent.moc"
