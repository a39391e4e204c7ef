/*
 * Builds the stop dialog and sends its two possible answers to the recording coordinator. The Stop
 * button and Return both go through confirm(), which hands stopConfirmed() to a background call at
 * most once. The Continue button and the host's dismissal callback both call stopCancelled()
 * directly. Meanwhile the timer follows the model's anchor, so the running time stays right while
 * the dialog is open.
 */
#include "Kavrel/Features/Recording/StopConfirmModal.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/FlowGlyph.hpp"
#include "Kavrel/Features/Recording/PulsingDot.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kavrel {

// The timer and both buttons are created without a parent and join the widget tree through the
// layout and the host. The host comes last because it takes the finished content and both buttons.
StopConfirmModal::StopConfirmModal(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      timer_(new RecordingTimerText(model.timerAnchor(), nullptr, model.env().clock().get())),
      stop_(new KavrelButton(KavrelCopy::shared().text("record.stop_finish_button"),
                             {KavrelButtonVariant::destructive, KavrelButtonSize::xl, true})),
      continue_(new KavrelButton(KavrelCopy::shared().text("record.continue_button"),
                                 {KavrelButtonVariant::secondary, KavrelButtonSize::m, true})) {
    setObjectName(QStringLiteral("stopConfirmModal"));

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(12);
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    line->addWidget(new PulsingDot());
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    line->addWidget(new KavrelLabel(KavrelCopy::shared().text("record.recording_continues"), eyebrow,
                                    KavrelColor::textSecondary),
                    1);
    column->addLayout(line);
    timer_->setObjectName(QStringLiteral("stopConfirmTimer"));
    timer_->setStyle(KavrelTextStyle::recordingTimer);
    timer_->setColor(KavrelColor::textPrimary);
    column->addWidget(timer_);

    stop_->setObjectName(QStringLiteral("stopConfirmButton"));
    stop_->setLeading(new FlowGlyph(FlowGlyph::Shape::roundedSquare, 18, KavrelColor::iconChip), 10);
    continue_->setObjectName(QStringLiteral("stopContinueButton"));
    // The handlers keep their own copy of this handle, so cancelling does not need to go through
    // the model again.
    auto coordinator = model_.env().coordinator();
    connect(stop_, &QAbstractButton::clicked, this, [this] { confirm(); });
    connect(continue_, &QAbstractButton::clicked, this, [coordinator] { coordinator->stopCancelled(); });
    // The timer got its anchor once, at construction; without this connection a later change of
    // anchor would leave it counting from the old one.
    connect(&model_, &AppModel::timerAnchorChanged, this, [this] { timer_->setAnchor(model_.timerAnchor()); });

    KavrelModalHost::Options options;
    // The question mark is added here, so a heading text that already ended in one would show two.
    options.title = KavrelCopy::shared().text("record.stop_heading") + QLatin1Char('?');
    options.description = KavrelCopy::shared().text("record.stop_desc");
    options.maxWidth = 408;
    options.dismissible = true;
    // Dismissing the dialog gives the same answer as Continue; it must never end the recording.
    host_ = new KavrelModalHost(options, [coordinator] { coordinator->stopCancelled(); }, content, {stop_, continue_},
                                this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(host_);
}

void StopConfirmModal::confirm() {
    // The dialog stays until the phase moves on; a second press sends nothing more.
    if (confirmed_) return;
    // Set before the call starts, so a click and a Return in quick succession still send one
    // request. It is not cleared again: one dialog confirms once.
    confirmed_ = true;
    auto coordinator = model_.env().coordinator();
    // The call captures only the coordinator and not the dialog, so its work does not touch any
    // widget.
    BackgroundCall::start(this, [coordinator] { coordinator->stopConfirmed(); });
}

// Key_Return is the main key and Key_Enter the one on the keypad. Other keys go to QWidget, which
// lets them travel on to the parent.
void StopConfirmModal::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kavrel
