/*
 * Stacks one milestone per label, all pending at first, and turns a single step number into a
 * state for each of them.
 */
#include "Kavrel/Features/Shared/ProcessingMilestoneList.hpp"

#include "Kavrel/Features/Shared/ProcessingMilestone.hpp"

#include <QVBoxLayout>

namespace kavrel {

ProcessingMilestoneList::ProcessingMilestoneList(const QStringList& labels, int spacing, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (int i = 0; i < labels.size(); ++i) {
        auto* milestone = new ProcessingMilestone(ProcessingMilestone::State::pending, labels.at(i));
        // Object names count from 1 while milestone() counts from 0: milestone(0) is "milestone1".
        milestone->setObjectName(QStringLiteral("milestone%1").arg(i + 1));
        milestones_.append(milestone);
        column->addWidget(milestone);
    }
}

// With four milestones, step 2 makes 0 and 1 done, 2 active and 3 pending. A negative step leaves
// all pending. Going back is allowed, as each state is worked out afresh.
void ProcessingMilestoneList::setCurrentStep(int step) {
    using State = ProcessingMilestone::State;
    for (int i = 0; i < milestones_.size(); ++i) {
        milestones_[i]->setState(i < step ? State::done : i == step ? State::active : State::pending);
    }
}

ProcessingMilestone* ProcessingMilestoneList::milestone(int index) const {
    return index >= 0 && index < milestones_.size() ? milestones_[index] : nullptr;
}

}  // namespace kavrel
