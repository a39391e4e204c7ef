#include "Kavrel/Features/Recording/RecordingFlowOverlay.hpp"

#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/Features/Recording/ProcessingView.hpp"
#include "Kavrel/Features/Recording/RecordScreen.hpp"
#include "Kavrel/Features/Recording/RecoverableErrorView.hpp"
#include "Kavrel/Features/Recording/ShareReviewView.hpp"
#include "Kavrel/Features/Recording/SpeakerReviewView.hpp"
#include "Kavrel/Features/Recording/StopConfirmModal.hpp"
#include "Kavrel/Features/Recording/SuccessView.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

RecordingFlowOverlay::RecordingFlowOverlay(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("recordingFlowOverlay"));
    // It covers the window's content with its own flat fill (see paintEvent): a change on a screen
    // of the flow (the running time each second) then draws nothing of the content beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    KavrelArrivalGuard::watchPresses();
    connect(&model_, &AppModel::phaseChanged, this, [this] { phaseChanged(); });
    phaseChanged();
}

void RecordingFlowOverlay::phaseChanged() {
    const RecordingPhase phase = model_.phase();
    const RecordingFlowRow row = recordingFlowRow(phase);
    if (row != row_) show(row);
    // Its host decides the stacking: the window's modals stay above it.
    setVisible(presentsFlowOverlay(phase));
}

void RecordingFlowOverlay::show(RecordingFlowRow row) {
    // The confirmation goes first: closing, it hands the focus back to the screen under it.
    if (stopConfirm_) {
        stopConfirm_->hide();
        stopConfirm_->deleteLater();
    }
    // A record screen gives way to a fresh one; a keyboard user's place on its buttons (stop,
    // pause or resume) carries over to the button in the same place.
    RecordScreen::ActionSlot focused = RecordScreen::ActionSlot::none;
    if (screen_) {
        // Leaving the record screen hands the typed meeting name to the report.
        if (auto* record = qobject_cast<RecordScreen*>(screen_.data())) {
            record->pushMeetingName();
            focused = record->focusedAction();
        }
        layout()->removeWidget(screen_);
        screen_->hide();
        screen_->deleteLater();
    }
    row_ = row;
    screen_ = build(row);
    if (screen_) {
        layout()->addWidget(screen_);
        if (auto* record = qobject_cast<RecordScreen*>(screen_.data()); record && focused != RecordScreen::ActionSlot::none) {
            record->show();
            record->focusAction(focused);
        }
    }
    if (row == RecordingFlowRow::stopConfirm) {
        auto* modal = new StopConfirmModal(model_, this);
        modal->setGeometry(rect());
        modal->show();
        modal->raise();
        stopConfirm_ = modal;
        KavrelArrivalGuard::armWithin(modal);
    }
    // The new screen's buttons lie where the last one's were (the docked main button above
    // all): the rest of a double-click on the button that led here acts on none of them.
    KavrelArrivalGuard::armWithin(screen_);
}

QWidget* RecordingFlowOverlay::build(RecordingFlowRow row) {
    switch (row) {
        case RecordingFlowRow::preparing: return new RecordScreen(model_, RecordScreen::Mode::preparing);
        case RecordingFlowRow::recording:
        case RecordingFlowRow::stopConfirm: return new RecordScreen(model_, RecordScreen::Mode::recording);
        case RecordingFlowRow::paused: return new RecordScreen(model_, RecordScreen::Mode::paused);
        case RecordingFlowRow::processing: return new ProcessingView(model_);
        case RecordingFlowRow::speakerReview: return new SpeakerReviewView(model_);
        case RecordingFlowRow::shareReview: return new ShareReviewView(model_);
        case RecordingFlowRow::success: return new SuccessView(model_);
        case RecordingFlowRow::recoverableError: return new RecoverableErrorView(model_);
        case RecordingFlowRow::unrecoverableError: return new UnrecoverableErrorView(model_);
        case RecordingFlowRow::none: return nullptr;
    }
    return nullptr;
}

bool RecordingFlowOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingFlowOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (stopConfirm_) stopConfirm_->setGeometry(rect());
}

void RecordingFlowOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KavrelColor::canvas.color());
}

}  // namespace kavrel
