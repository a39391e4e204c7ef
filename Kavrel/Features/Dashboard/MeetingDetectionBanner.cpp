/*
 * Shows the card for a detected meeting and wires its three actions to the model. The application
 * name is filled into the title and the tool tip, and a copy of it goes to the detection service
 * when the user excludes that application. All three handlers end the notice by clearing the
 * model's detected meeting; they don't hide the card themselves. A small text button, drawn by
 * hand, serves as the exclude action.
 */
#include "Kavrel/Features/Dashboard/MeetingDetectionBanner.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// The exclude action: a caption-sized underlined text that acts as a button.
class UnderlinedTextButton final : public KavrelPressable {
    Q_OBJECT
public:
    explicit UnderlinedTextButton(const QString& text) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // The button never grows past its text, so the space beside it in the row is not
        // clickable.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const auto format = KavrelTextFormat::of(KavrelTextStyle::caption);
        // Rounded up, with one pixel to spare, so the text is not cut short: a width of 61.2 gives
        // 62 + 1 = 63.
        return {int(std::ceil(KavrelTextPainter::width(text(), format))) + 1,
                int(std::ceil(KavrelTextPainter::lineHeight(format)))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto format = KavrelTextFormat::of(KavrelTextStyle::caption);
        const QColor color = KavrelColor::textSecondary.color();
        KavrelTextPainter::drawLine(painter, QRectF(rect()), text(), format, color);
        // The line ends with the text, or at the widget's edge when the button has been squeezed
        // narrower than its text.
        const double width = std::min<double>(KavrelTextPainter::width(text(), format), this->width());
        // Half a line height below the middle is the bottom of the text line, and the line sits
        // 1.5 above it. With a height and line height of 16 that is 8 + 8 - 1.5 = 14.5, the centre
        // of a pixel row, so a pen one wide fills just that row.
        const double y = height() / 2.0 + KavrelTextPainter::lineHeight(format) / 2.0 - 1.5;
        painter.setPen(QPen(color, 1));
        painter.drawLine(QPointF(0, y), QPointF(width, y));
    }
};

}  // namespace

MeetingDetectionBanner::MeetingDetectionBanner(AppModel& model, const QString& appName, QWidget* parent)
    : KavrelSurface(Look{KavrelColor::grouped, 16, std::nullopt, std::nullopt}, parent),
      model_(model),
      appName_(appName) {
    setObjectName(QStringLiteral("meetingDetectionBanner"));
    const auto& copy = KavrelCopy::shared();
    // One substitution: a name that itself holds the placeholder is not expanded again.
    const std::initializer_list<std::pair<QStringView, QString>> app{{u"app", appName}};

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    first->addWidget(new KavrelIcon(Lucide::video, 18, KavrelColor::textPrimary));
    title_ = new KavrelLabel(KavrelCopy::fill(copy.text("mac.meeting_detected"), app),
                             KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600), KavrelColor::textPrimary);
    title_->setObjectName(QStringLiteral("meetingDetectedTitle"));
    // The title's own width is ignored and it takes what the row has left, so a long application
    // name can't widen the card or push the buttons out.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(title_, 1);
    record_ = new KavrelButton(copy.text("mac.meeting_record"), PrimaryButtonStyle{true});
    record_->setObjectName(QStringLiteral("meetingRecordButton"));
    record_->setAccessibleName(record_->text());
    first->addWidget(record_);
    dismiss_ = new KavrelIconButton(Lucide::x, copy.text("common.trial_dismiss"), 28, KavrelColor::textSecondary, {});
    dismiss_->setObjectName(QStringLiteral("meetingDismissButton"));
    dismiss_->setAccessibleName(copy.text("common.trial_dismiss"));
    first->addWidget(dismiss_);
    // The widgets of the row were made without a parent; adding the row to the card's column makes
    // them children of the card, which then owns them.
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(4);
    second->addWidget(new KavrelLabel(copy.text("mac.meeting_record_q"), KavrelTextStyle::caption,
                                      KavrelColor::textSecondary));
    auto* exclude = new UnderlinedTextButton(copy.text("mac.meeting_exclude"));
    exclude->setObjectName(QStringLiteral("meetingExcludeButton"));
    exclude->setAccessibleName(exclude->text());
    // A tool tip reads tags as markup: the application's name, which comes from the window
    // system, is set as plain text.
    exclude->setToolTip(Qt::convertFromPlainText(KavrelCopy::fill(copy.text("mac.meeting_exclude_help"), app),
                                                 Qt::WhiteSpaceNormal));
    exclude_ = exclude;
    second->addWidget(exclude_);
    second->addStretch();
    column->addLayout(second);

    // The handlers hold the model and not the card, because clearing the detected meeting may
    // remove the card while a handler is still running. The model has to outlive the card.
    AppModel* target = &model_;
    connect(record_, &KavrelButton::clicked, this, [target] {
        // The notice is cleared before the start, so the card's meeting is no longer pending when
        // recording begins.
        target->setDetectedMeetingApp(std::nullopt);
        target->startRecording();
    });
    connect(dismiss_, &KavrelIconButton::clicked, this, [target] { target->setDetectedMeetingApp(std::nullopt); });
    // The name is copied into the handler, so it doesn't depend on the constructor's argument or
    // on the card. The application is muted before the notice goes, so that it is already excluded
    // once the model reports the change.
    connect(exclude_, &KavrelPressable::clicked, this, [target, name = appName.toStdString()] {
        MeetingDetectionService::shared().mute(name);
        target->setDetectedMeetingApp(std::nullopt);
    });
}

}  // namespace kavrel

#include "MeetingDetectionBanner.moc"
