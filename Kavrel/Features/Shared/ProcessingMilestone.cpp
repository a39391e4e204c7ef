/*
 * Lays out one checklist step as a circle beside a column that holds the text line and an optional
 * second line. The state drives the look: the constructor and setState both end in apply, which
 * sets the circle and the text colour and creates or removes the running dots. The dots thus exist
 * only while the step is active.
 */
#include "Kavrel/Features/Shared/ProcessingMilestone.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"
#include "Kavrel/DesignSystem/ProcessingStatusCircle.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {
namespace {

ProcessingStatusCircle::Stand standFor(ProcessingMilestone::State state) {
    switch (state) {
        case ProcessingMilestone::State::done: return ProcessingStatusCircle::Stand::done;
        case ProcessingMilestone::State::active: return ProcessingStatusCircle::Stand::active;
        case ProcessingMilestone::State::pending: return ProcessingStatusCircle::Stand::pending;
    }
    // Reached only by a value outside the enumerators, which then counts as pending.
    return ProcessingStatusCircle::Stand::pending;
}

}  // namespace

ProcessingMilestone::ProcessingMilestone(State state, const QString& label, const std::optional<QString>& sub,
                                         QWidget* parent)
    : QWidget(parent),
      state_(state),
      circle_(new ProcessingStatusCircle(standFor(state))),
      label_(new KavrelLabel(label, KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                             KavrelColor::textPrimary)),
      line_(new QHBoxLayout()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(circle_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    line_->setContentsMargins(0, 0, 0, 0);
    line_->setSpacing(0);
    // Keeps the label from growing past its text, so that the dots follow the last word and the
    // stretch takes the remaining width.
    label_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    line_->addWidget(label_);
    line_->addStretch(1);
    // The label's line sits level with the circle's centre.
    column->addSpacing(4);
    column->addLayout(line_);
    if (sub) {
        auto* subLabel = new KavrelLabel(*sub, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        subLabel->setWrapping(true);
        column->addWidget(subLabel);
    }
    row->addLayout(column, 1);
    // Called directly, because setState would return early: state_ already holds this state.
    apply();
}

void ProcessingMilestone::setState(State state) {
    if (state == state_) return;
    state_ = state;
    apply();
}

// Can run repeatedly for the same state, since the dots are created only when missing and removed
// only when there.
void ProcessingMilestone::apply() {
    const State state = state_;
    circle_->setStand(standFor(state));
    label_->setColor(state == State::pending ? KavrelColor::textSecondary : KavrelColor::textPrimary);
    if (state == State::active && !indicator_) {
        indicator_ = new ProcessingIndicator(QString());
        // Index 1 lies between the label at 0 and the stretch, which moves on to 2.
        line_->insertWidget(1, indicator_, 0, Qt::AlignBottom);
    } else if (state != State::active && indicator_) {
        // Taken out of the line at once but deleted later, from the event loop. The pointer is
        // cleared now, so a step that becomes active again gets new dots.
        line_->removeWidget(indicator_);
        indicator_->deleteLater();
        indicator_ = nullptr;
    }
    setAccessibleName(label_->text());
}

}  // namespace kavrel
