/*
 * Draws the card from scratch out of the item it holds: each change of item, count or expanded
 * state ends in rebuild, which empties the column and fills it again. The top row is made in both
 * states, the details only while expanded. The phase, reduced to an index into the three phase
 * names, drives the summary, the step number, the milestones and the spoken note. A note is posted
 * only from setItem, after the rebuild.
 */
#include "Kavrel/Features/Dashboard/DashboardProcessingCard.hpp"

#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelA11y.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"
#include "Kavrel/DesignSystem/ProcessingStatusCircle.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Recording/BusyPill.hpp"
#include "Kavrel/Features/Recording/PlainButton.hpp"
#include "Kavrel/Features/Recording/ProcessingMilestoneList.hpp"
#include "Kavrel/Features/Recording/ProcessingRunner.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {
// The phase names stand in the order that currentIndex counts in, so the two must change together.
// A card that cannot collapse starts expanded and stays so.
DashboardProcessingCard::DashboardProcessingCard(DashboardActivityItem item, int otherActiveCount, bool collapsible,
                                                 bool showMeetingName, std::optional<QString> copyOverride,
                                                 QWidget* parent)
    : KavrelSurface(Look{KavrelColor::grouped, 24, std::nullopt, std::nullopt}, parent),
      item_(std::move(item)),
      otherActiveCount_(otherActiveCount),
      collapsible_(collapsible),
      showMeetingName_(showMeetingName),
      copyOverride_(std::move(copyOverride)),
      phases_({copy("dashboard.activity_phase_transcribing"), copy("dashboard.activity_phase_generating"),
               copy("dashboard.activity_phase_emailing")}),
      expanded_(!collapsible),
      stack_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("processingCard"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    rebuild();
}

bool DashboardProcessingCard::delivered() const { return item_.phase == DashboardActivityPhase::delivered; }

// Every phase other than generating gives 0, delivered included, so callers check for delivery
// first. The mailing name at index 2 is never the current one.
int DashboardProcessingCard::currentIndex() const { return item_.phase == DashboardActivityPhase::generating ? 1 : 0; }

QString DashboardProcessingCard::statusTitle() const {
    return delivered() ? copy("dashboard.activity_delivered_title") : copy("dashboard.activity_processing_title");
}

// Delivery wins over slowness, and slowness over the caller's own text, so an override shows only
// while things run at a normal pace.
QString DashboardProcessingCard::statusCopy() const {
    if (delivered()) return copy("dashboard.activity_delivered_copy");
    if (item_.slow) return copy("dashboard.activity_processing_slow");
    return copyOverride_ ? *copyOverride_ : copy("dashboard.activity_processing_copy");
}

QString DashboardProcessingCard::faseMelding() const {
    if (delivered()) return copy("dashboard.activity_delivered_accessibility");
    return KavrelCopy::shared().text("mac.activity_busy_a11y", {{u"phase", phases_.at(currentIndex())}});
}

// Null while the card is collapsed, since the list exists only among the details. The pointer
// holds until the next rebuild, so it should not be kept.
ProcessingMilestone* DashboardProcessingCard::milestone(int index) const {
    return milestones_ ? milestones_->milestone(index) : nullptr;
}

void DashboardProcessingCard::setExpanded(bool expanded) {
    if (!collapsible_ || expanded == expanded_) return;
    expanded_ = expanded;
    rebuild();
}

void DashboardProcessingCard::setItem(DashboardActivityItem item) {
    if (item == item_) return;
    // Compared before the move below, which overwrites the old phase.
    const bool phaseChanged = item.phase != item_.phase;
    item_ = std::move(item);
    rebuild();
    // A change within a phase, such as the item turning slow, redraws the card but is not spoken.
    if (!phaseChanged) return;
    const QString melding = faseMelding();
    // Phases that share an index also share their text, so moving between them is not announced
    // twice.
    if (melding == laatsteMelding_) return;
    laatsteMelding_ = melding;
    KavrelA11y::meld(melding);
}

void DashboardProcessingCard::setOtherActiveCount(int count) {
    if (count == otherActiveCount_) return;
    otherActiveCount_ = count;
    rebuild();
}

void DashboardProcessingCard::rebuild() {
    LayoutContent::clear(stack_);
    // The list belonged to the column just cleared; a collapsed rebuild makes no new one, and
    // milestone() relies on null here.
    milestones_ = nullptr;
    const bool done = delivered();

    // The top row: the header while expanded, the one-line summary while collapsed.
    auto* top = collapsible_ ? static_cast<QWidget*>(new PlainButton(faseMelding(), [this] { setExpanded(!expanded_); }))
                             : new QWidget();
    top->setObjectName(QStringLiteral("processingCardTop"));
    auto* row = new QHBoxLayout(top);
    // Collapsed, the row is the whole card and has 20 on every side. Expanded, its 12 below and
    // the 4 at the start of the details leave 16 above the status text when no meeting name is
    // shown.
    row->setContentsMargins(20, 20, 20, expanded_ ? 12 : 20);
    row->setSpacing(12);
    if (expanded_) {
        row->addLayout(
            BusyPill::headerRow(statusTitle(), done ? QString() : copy("dashboard.activity_busy"), BusyPill::Look::flat),
            1);
        if (collapsible_) row->addWidget(new KavrelIcon(Lucide::chevronUp, 16, KavrelColor::textTertiary));
    } else {
        row->addWidget(new ProcessingStatusCircle(done ? ProcessingStatusCircle::Stand::delivered
                                                       : ProcessingStatusCircle::Stand::active));
        auto* line = new QHBoxLayout();
        line->setSpacing(0);
        auto* label = new KavrelLabel(done ? statusTitle() : phases_.at(currentIndex()),
                                      KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                      KavrelColor::textPrimary);
        // Keeps the label from growing past its text, so the moving indicator follows directly
        // after it and the stretch takes the remaining width.
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        line->addWidget(label);
        if (!done) line->addWidget(new ProcessingIndicator(QString()), 0, Qt::AlignBottom);
        line->addStretch(1);
        row->addLayout(line, 1);
        if (!done) {
            // People count from 1: generating has index 1 and shows as step 2. A slow item shows
            // the short slow text in place of the step.
            const QString step = item_.slow ? copy("dashboard.activity_slow_short")
                                            : KavrelCopy::shared().text(
                                                  "mac.activity_step", {{u"step", QString::number(currentIndex() + 1)}});
            row->addWidget(new KavrelLabel(step, KavrelTextFormat::inter(12, 400, !item_.slow), KavrelColor::textSecondary));
        }
        row->addWidget(new KavrelIcon(Lucide::chevronDown, 16, KavrelColor::textTertiary));
    }
    stack_->addWidget(top);
    if (!expanded_) return;

    auto* details = new QWidget();
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(0);
    // An empty name is left out even when names are asked for, so no blank line appears.
    if (showMeetingName_ && !item_.meetingName.empty()) {
        auto* name = new KavrelLabel(QString::fromStdString(item_.meetingName), KavrelTextFormat::inter(12, 600, true),
                                     KavrelColor::textSecondary);
        name->setWrapping(true);
        column->addWidget(name);
    }
    column->addSpacing(4);
    auto* statusCopyLabel = new KavrelLabel(statusCopy(), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    statusCopyLabel->setObjectName(QStringLiteral("processingCardCopy"));
    statusCopyLabel->setWrapping(true);
    column->addWidget(statusCopyLabel);
    // With 0 others the line is absent, 1 has a text of its own, and 3 fills the count into the
    // plural text. After delivery it is left out whatever the count.
    if (otherActiveCount_ >= 1 && !done) {
        column->addSpacing(8);
        const QString more = otherActiveCount_ == 1
                                 ? copy("mac.activity_more_one")
                                 : KavrelCopy::shared().text("mac.activity_more_many",
                                                             {{u"count", QString::number(otherActiveCount_)}});
        auto* moreLabel = new KavrelLabel(more, KavrelTextStyle::caption, KavrelColor::textSecondary);
        moreLabel->setWrapping(true);
        column->addWidget(moreLabel);
    }
    if (!done) {
        column->addSpacing(12);
        column->addWidget(new ProcessingRunner(8));
    }
    column->addSpacing(16);
    column->addWidget(new V7Hairline());
    column->addSpacing(16);
    milestones_ = new ProcessingMilestoneList(phases_, 12);
    // The mailing step never runs on its own: it turns done with the delivery.
    milestones_->setCurrentStep(done ? milestones_->count() : currentIndex());
    column->addWidget(milestones_);
    stack_->addWidget(details);
}

}  // namespace kavrel
