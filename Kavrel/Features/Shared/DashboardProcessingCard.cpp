/*
 * Shows the progress of one activity as a card that is either a one-line summary or a header with
 * details. The constructor builds both forms once and keeps pointers to the parts that change.
 * After that, each setter stores its value and calls showState, which writes the whole state into
 * those parts. The texts come from small const methods that work only on the stored item, the
 * count and the override, and most of them test for delivery first.
 */
#include "Kavrel/Features/Shared/DashboardProcessingCard.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelA11y.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"
#include "Kavrel/DesignSystem/ProcessingStatusCircle.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/DisclosureClip.hpp"
#include "Kavrel/Features/Shared/BusyPill.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Shared/ProcessingMilestoneList.hpp"
#include "Kavrel/Features/Shared/ProcessingRunner.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// A line of the details with the room above it, so that hiding the line takes the room too.
QWidget* spacedAbove(QWidget* line, int above) {
    // To hide a line, hide the returned holder, as showState does with moreLine_ and runnerLine_.
    // Hiding only the inner widget would leave the margin behind.
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, above, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(line);
    return holder;
}

}  // namespace

// phases_ is filled before the body because buildDetails hands it to the milestone list. A card
// that cannot collapse starts expanded and stays so. showState must come after both build methods,
// since it uses nearly every part they create.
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
      expanded_(!collapsible) {
    setObjectName(QStringLiteral("processingCard"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildTop());
    details_ = new DisclosureClip(buildDetails(), expanded_);
    stack->addWidget(details_);
    showState();
}

QWidget* DashboardProcessingCard::buildTop() {
    // The header while expanded, the one-line summary while collapsed; both stay, one shows.
    top_ = collapsible_ ? static_cast<QWidget*>(new PlainButton(QString(), [this] { setExpanded(!expanded_); }))
                        : new QWidget();
    // The whole top is the toggle button of a collapsible card, so a click on the summary or on
    // the header flips it. Otherwise it is a plain widget without a click action.
    top_->setObjectName(QStringLiteral("processingCardTop"));
    topRow_ = new QHBoxLayout(top_);
    topRow_->setSpacing(12);

    header_ = new QWidget();
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    // The title starts empty and is filled by showState. The pill text must not be empty, because
    // headerRow would then leave out the pill that is looked up below.
    headerRow->addLayout(BusyPill::headerRow(QString(), copy("dashboard.activity_busy"), BusyPill::Look::flat), 1);
    // The lookup works only after the row has joined header_, which is what makes the label and
    // the pill its children.
    title_ = header_->findChild<KavrelLabel*>(QStringLiteral("processingTitle"));
    pill_ = header_->findChild<BusyPill*>();
    if (collapsible_) headerRow->addWidget(new KavrelIcon(Lucide::chevronUp, 16, KavrelColor::textTertiary));
    topRow_->addWidget(header_, 1);

    summary_ = new QWidget();
    auto* summaryRow = new QHBoxLayout(summary_);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(12);
    circle_ = new ProcessingStatusCircle(ProcessingStatusCircle::Stand::active);
    summaryRow->addWidget(circle_);
    auto* line = new QHBoxLayout();
    line->setSpacing(0);
    summaryLabel_ = new KavrelLabel(QString(), KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                    KavrelColor::textPrimary);
    summaryLabel_->setObjectName(QStringLiteral("processingCardSummary"));
    // The label may not grow beyond its text, so the dots follow the last letter directly; the
    // stretch after them takes the remaining width.
    summaryLabel_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    line->addWidget(summaryLabel_);
    dots_ = new ProcessingIndicator(QString());
    line->addWidget(dots_, 0, Qt::AlignBottom);
    line->addStretch(1);
    summaryRow->addLayout(line, 1);
    step_ = new KavrelLabel(QString(), KavrelTextFormat::inter(12, 400, true), KavrelColor::textSecondary);
    step_->setObjectName(QStringLiteral("processingCardStep"));
    summaryRow->addWidget(step_);
    summaryRow->addWidget(new KavrelIcon(Lucide::chevronDown, 16, KavrelColor::textTertiary));
    topRow_->addWidget(summary_, 1);
    return top_;
}

QWidget* DashboardProcessingCard::buildDetails() {
    auto* details = new QWidget();
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(0);
    meetingName_ = new KavrelLabel(QString(), KavrelTextFormat::inter(12, 600, true), KavrelColor::textSecondary);
    meetingName_->setObjectName(QStringLiteral("processingCardMeetingName"));
    meetingName_->setWrapping(true);
    column->addWidget(meetingName_);
    statusCopy_ = new KavrelLabel(QString(), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    statusCopy_->setObjectName(QStringLiteral("processingCardCopy"));
    statusCopy_->setWrapping(true);
    column->addWidget(spacedAbove(statusCopy_, 4));
    more_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    more_->setObjectName(QStringLiteral("processingCardMore"));
    more_->setWrapping(true);
    // The holder is kept next to the label: the text goes into more_, the visibility to moreLine_.
    moreLine_ = spacedAbove(more_, 8);
    column->addWidget(moreLine_);
    runner_ = new ProcessingRunner(8);
    runnerLine_ = spacedAbove(runner_, 12);
    column->addWidget(runnerLine_);
    column->addWidget(spacedAbove(new V7Hairline(), 16));
    milestones_ = new ProcessingMilestoneList(phases_, 12);
    column->addWidget(spacedAbove(milestones_, 16));
    return details;
}

bool DashboardProcessingCard::delivered() const { return item_.phase == DashboardActivityPhase::delivered; }

// Any phase other than generating gives 0, delivered included. Callers therefore test delivered()
// first, or a finished item would read as the first step.
int DashboardProcessingCard::currentIndex() const { return item_.phase == DashboardActivityPhase::generating ? 1 : 0; }

QString DashboardProcessingCard::statusTitle() const {
    return delivered() ? copy("dashboard.activity_delivered_title") : copy("dashboard.activity_processing_title");
}

// The order is the priority: delivery wins over slowness, and slowness over the caller's own text.
// An override is thus seen only while the item runs at normal speed.
QString DashboardProcessingCard::statusCopy() const {
    if (delivered()) return copy("dashboard.activity_delivered_copy");
    if (item_.slow) return copy("dashboard.activity_processing_slow");
    return copyOverride_ ? *copyOverride_ : copy("dashboard.activity_processing_copy");
}

// Serves both as the accessible name of the toggle and as the spoken announcement of a new phase.
QString DashboardProcessingCard::faseMelding() const {
    if (delivered()) return copy("dashboard.activity_delivered_accessibility");
    return KavrelCopy::shared().text("mac.activity_busy_a11y", {{u"phase", phases_.at(currentIndex())}});
}

// Steps count from 1 for the reader: transcribing gives 1, generating 2. A slow item shows a short
// remark instead of its number.
QString DashboardProcessingCard::stepText() const {
    if (delivered()) return QString();
    if (item_.slow) return copy("dashboard.activity_slow_short");
    return KavrelCopy::shared().text("mac.activity_step", {{u"step", QString::number(currentIndex() + 1)}});
}

// With 0 others, or once this item is delivered, the text is empty and its line disappears. One
// other has its own sentence; 3 others fill the number into the plural one.
QString DashboardProcessingCard::moreText() const {
    if (otherActiveCount_ < 1 || delivered()) return QString();
    if (otherActiveCount_ == 1) return copy("mac.activity_more_one");
    return KavrelCopy::shared().text("mac.activity_more_many", {{u"count", QString::number(otherActiveCount_)}});
}

ProcessingMilestone* DashboardProcessingCard::milestone(int index) const { return milestones_->milestone(index); }

void DashboardProcessingCard::setExpanded(bool expanded) {
    if (!collapsible_ || expanded == expanded_) return;
    expanded_ = expanded;
    showState();
}

// Redraws on any difference but announces only a change of phase, so an item that merely turns
// slow updates the card silently.
void DashboardProcessingCard::setItem(DashboardActivityItem item) {
    if (item == item_) return;
    // Compared before the move below overwrites the old item.
    const bool phaseChanged = item.phase != item_.phase;
    item_ = std::move(item);
    showState();
    if (!phaseChanged) return;
    const QString melding = faseMelding();
    // Phases that share an index also share their sentence, so a phase change need not bring new
    // words. The same announcement is not spoken twice in a row.
    if (melding == laatsteMelding_) return;
    laatsteMelding_ = melding;
    KavrelA11y::meld(melding);
}

void DashboardProcessingCard::setOtherActiveCount(int count) {
    if (count == otherActiveCount_) return;
    otherActiveCount_ = count;
    showState();
}

void DashboardProcessingCard::showState() {
    // Every part stays in place; only what it shows changes, so the running bar keeps its pace
    // and the toggle keeps the keyboard focus through a poll.
    const bool done = delivered();
    if (collapsible_) top_->setAccessibleName(faseMelding());
    // Expanded, 12 is enough below the header because the details follow; collapsed, the top is
    // the whole card and needs the full 20 at its lower edge.
    topRow_->setContentsMargins(20, 20, 20, expanded_ ? 12 : 20);
    header_->setVisible(expanded_);
    summary_->setVisible(!expanded_);

    title_->setText(statusTitle());
    pill_->setVisible(!done);
    circle_->setStand(done ? ProcessingStatusCircle::Stand::delivered : ProcessingStatusCircle::Stand::active);
    // The summary has no milestone list beside it, so it names the running phase itself, where the
    // header keeps the general title.
    summaryLabel_->setText(done ? statusTitle() : phases_.at(currentIndex()));
    dots_->setVisible(!done);
    // Tabular figures suit the step number but not the words of the slow remark. The format is
    // replaced only when that setting really differs.
    const auto stepFormat = KavrelTextFormat::inter(12, 400, !item_.slow);
    if (step_->format().tabular != stepFormat.tabular) step_->setFormat(stepFormat);
    step_->setText(stepText());
    step_->setVisible(!done);

    // An item without a name looks the same as a card told not to show one: the label is hidden.
    const QString name = showMeetingName_ ? QString::fromStdString(item_.meetingName) : QString();
    meetingName_->setText(name);
    meetingName_->setVisible(!name.isEmpty());
    statusCopy_->setText(statusCopy());
    more_->setText(moreText());
    moreLine_->setVisible(!more_->text().isEmpty());
    runnerLine_->setVisible(!done);
    // The mailing step never runs on its own: it turns done with the delivery.
    milestones_->setCurrentStep(done ? milestones_->count() : currentIndex());
    // Runs on every refresh, not only on a toggle, so it often repeats the state the clip already
    // has.
    details_->setOpen(expanded_);
}

}  // namespace kavrel
