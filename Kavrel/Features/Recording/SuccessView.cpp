/*
 * Builds the screen shown after a recording was delivered and keeps it in step with the model.
 * refresh() is the single place that writes the name, the loss texts and the card; it runs once at
 * the end of construction and again on three model signals. The card shows the live dashboard item
 * of this recording when there is one, and a placeholder otherwise. Both ways out share one flag,
 * so the screen can be left only once, and both return the coordinator to idle and clear the
 * meeting name.
 */
#include "Kavrel/Features/Recording/SuccessView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCheckShape.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Recording/SuccessLossText.hpp"
#include "Kavrel/Features/Shared/DashboardProcessingCard.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// The red disc with the white check.
class CheckBadge final : public QWidget {
    Q_OBJECT
public:
    CheckBadge() {
        setFixedSize(40, 40);
        // Lets mouse events pass to the widget beneath, so the badge does not take clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The disc is painted first because the check lies on top of it.
        painter.fillPath(KavrelShapes::circle(rect()), KavrelColor::redSignal.color());
        KavrelCheckShape::stroke(painter, rect(), 20, 25.0 / 12.0, KavrelColor::textOnRed.color());
    }
};

}  // namespace

// The clock is read once, so each placeholder item built later carries the same time instead of a
// new one at every refresh. The labels and the card slot must exist before the refresh() at the
// end, which writes to them.
SuccessView::SuccessView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), fallbackAnkerTijd_(model.env().clock()->now()) {
    setObjectName(QStringLiteral("successView"));
    // Lets the view itself hold the keyboard focus, which showEvent() asks for so that Return
    // works at once.
    setFocusPolicy(Qt::StrongFocus);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new V7Title(copy("success.heading"), QStringLiteral("."), std::nullopt, 28, true, 20);
    column->addWidget(title);

    auto* nameRow = new QWidget();
    auto* row = new QHBoxLayout(nameRow);
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(14);
    row->addWidget(new CheckBadge());
    name_ = new KavrelLabel(QString(), KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                            KavrelColor::textPrimary);
    name_->setObjectName(QStringLiteral("successMeetingName"));
    // With the width hint ignored, a long meeting name cannot push the screen wider; the label
    // takes what the row has left beside the badge.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(name_, 1);
    column->addWidget(nameRow);
    endMayBeMissing_ = new KavrelLabel(copy("success.end_may_be_missing"), KavrelTextStyle::body,
                                       KavrelColor::textSecondary);
    endMayBeMissing_->setObjectName(QStringLiteral("successEndMayBeMissing"));
    endMayBeMissing_->setWrapping(true);
    lostStretches_ = new KavrelLabel(QString(), KavrelTextStyle::body, KavrelColor::textSecondary);
    lostStretches_->setObjectName(QStringLiteral("successLostStretches"));
    lostStretches_->setWrapping(true);
    deliveredLength_ = new KavrelLabel(QString(), KavrelTextStyle::body, KavrelColor::textSecondary);
    deliveredLength_->setObjectName(QStringLiteral("successDeliveredLength"));
    // The three loss labels share a container, so hiding it also removes the bottom margin and
    // leaves no gap above the hairline.
    endMayBeMissingRow_ = new QWidget();
    auto* endLayout = new QVBoxLayout(endMayBeMissingRow_);
    endLayout->setContentsMargins(0, 0, 0, 14);
    endLayout->setSpacing(6);
    endLayout->addWidget(endMayBeMissing_);
    endLayout->addWidget(lostStretches_);
    endLayout->addWidget(deliveredLength_);
    column->addWidget(endMayBeMissingRow_);
    auto* hairline = new QWidget();
    auto* hairlineLayout = new QVBoxLayout(hairline);
    hairlineLayout->setContentsMargins(0, 0, 0, 20);
    hairlineLayout->addWidget(new V7Hairline());
    column->addWidget(hairline);

    // The holder stays in place while refresh() swaps the card inside it, so the position in the
    // column and the entrance below survive a swap.
    auto* cardHolder = new QWidget();
    cardSlot_ = new QVBoxLayout(cardHolder);
    cardSlot_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(cardHolder);
    // The name row and the hairline share step 1, and the loss row has no entrance of its own.
    entrances_ = {kavrelScreenEnter(title, false, 0), kavrelScreenEnter(nameRow, false, 1),
                  kavrelScreenEnter(hairline, false, 1), kavrelScreenEnter(cardHolder, false, 2)};

    auto* cta = new QWidget();
    auto* actions = new QVBoxLayout(cta);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    toDashboard_ = new KavrelButton(copy("success.to_dashboard"), V7BigCTAStyle{});
    toDashboard_->setObjectName(QStringLiteral("successDashboardButton"));
    connect(toDashboard_, &QAbstractButton::clicked, this, [this] { toDashboard(); });
    another_ = new KavrelButton(copy("success.another_recording"),
                                {KavrelButtonVariant::quiet, KavrelButtonSize::m, true});
    another_->setObjectName(QStringLiteral("successAnotherButton"));
    another_->setLeading(new KavrelIcon(Lucide::plus, 18, KavrelColor::textSecondary), 8);
    // Reached by a click only: Return belongs to the way back to the dashboard.
    another_->setFocusPolicy(Qt::NoFocus);
    connect(another_, &QAbstractButton::clicked, this, [this] { recordAnother(); });
    actions->addWidget(toDashboard_);
    actions->addWidget(another_, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new V7Screen(448, true, content, cta));

    refresh();
    // These signals cover the three sources refresh() reads: the summary gives the name and the
    // losses, the id says which item to look for, and the activity list holds the items.
    connect(&model_, &AppModel::successSummaryChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::successRecordingIdChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::dashboardActivityChanged, this, [this] { refresh(); });
}

// A missing summary and a summary with an empty name both lead to the default name.
QString SuccessView::displayName() const {
    const auto& summary = model_.successSummary();
    if (summary && !summary->meetingName.empty()) return QString::fromStdString(summary->meetingName);
    return copy("success.default_meeting");
}

// Finds the first dashboard item with this recording's id. The result is empty when no id is set
// or when the list does not hold it, and it is a copy, so it stays valid if the model's list
// changes.
std::optional<DashboardActivityItem> SuccessView::liveItem() const {
    const auto& id = model_.successRecordingId();
    if (!id) return std::nullopt;
    for (const DashboardActivityItem& item : model_.dashboardActivity())
        if (item.recordingId == *id) return item;
    return std::nullopt;
}

// Stands in while no live item is found, so the card has something to show. It uses the real
// recording id when there is one and is in the submitted phase.
DashboardActivityItem SuccessView::fallbackItem() const {
    const std::string id = model_.successRecordingId().value_or("success-fallback");
    return DashboardActivityItem(id, id, std::nullopt, "", fallbackAnkerTijd_, DashboardActivityPhase::submitted,
                                 std::nullopt, std::nullopt, false, fallbackAnkerTijd_);
}

void SuccessView::refresh() {
    name_->setText(displayName());
    const auto& summary = model_.successSummary();
    // Something of the recording was lost: what, and how long the recording sent is.
    const bool endMissing = summary && summary->endMayBeMissing;
    const bool stretchesLost = summary && !summary->lostStretches.empty();
    endMayBeMissing_->setVisible(endMissing);
    lostStretches_->setVisible(stretchesLost);
    // The delivered length accompanies either kind of loss: with a missing end alone, two labels
    // show; with lost stretches alone, also two; with both, all three. Without any loss the whole
    // row is hidden.
    deliveredLength_->setVisible(endMissing || stretchesLost);
    // Either flag can be true only when a summary exists, so reading through it is valid in both
    // lines.
    if (stretchesLost) lostStretches_->setText(SuccessLossText::lostStretches(*summary));
    if (endMissing || stretchesLost) deliveredLength_->setText(SuccessLossText::deliveredLength(*summary));
    endMayBeMissingRow_->setVisible(endMissing || stretchesLost);
    const auto live = liveItem();
    const DashboardActivityItem item = live ? *live : fallbackItem();
    // A new card is made on the first call and whenever the source changes between placeholder and
    // live item.
    if (!card_ || showingLive_ != live.has_value()) {
        // The placeholder gives way to the live item (and back) as a new card.
        if (card_) {
            // The old card leaves the layout and the screen at once, but its deletion waits for
            // the event loop, so events still under way for it can finish.
            cardSlot_->removeWidget(card_);
            card_->hide();
            card_->deleteLater();
        }
        card_ = new DashboardProcessingCard(item, 0, false, false, copy("success.email_follows"));
        cardSlot_->addWidget(card_);
        kavrelScreenEnter(card_, true, 0);
        // Must change together with the card, as the next refresh() compares against it to decide
        // on a swap.
        showingLive_ = live.has_value();
    } else if (!(card_->item() == item)) {
        // Same source but new data: the existing card is updated in place, without a second
        // entrance. An equal item leaves the card alone.
        card_->setItem(item);
    }
}

// The entrances are built in the constructor but set going here, when the screen is actually
// shown. Taking the focus makes Return reach keyPressEvent() without a click first.
void SuccessView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (KavrelScreenEnter* entrance : entrances_) entrance->setEntered(true);
    setFocus(Qt::OtherFocusReason);
}

void SuccessView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toDashboard();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The flag goes up before the calls, so a second press, or a press on the other button, does
// nothing. Clearing the name keeps it from carrying over to the next recording.
void SuccessView::toDashboard() {
    if (left_) return;
    left_ = true;
    model_.env().coordinator()->dismissToIdle();
    model_.setMeetingName(std::string());
}

// The order matters: the finished recording is dismissed and its name cleared before the new one
// starts, so the new recording does not begin with the old name.
void SuccessView::recordAnother() {
    if (left_) return;
    left_ = true;
    model_.env().coordinator()->dismissToIdle();
    model_.setMeetingName(std::string());
    model_.startRecording();
}

}  // namespace kavrel

#include "SuccessView.moc"
