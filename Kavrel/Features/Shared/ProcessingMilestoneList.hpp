#pragma once

#include <QStringList>
#include <QWidget>

namespace kavrel {

class ProcessingMilestone;

/// The milestones of a processing sequence, top to bottom: the ones before the current step are
/// done, the current one runs, the rest wait. A step past the last marks them all done.
class ProcessingMilestoneList final : public QWidget {
    Q_OBJECT
public:
    ProcessingMilestoneList(const QStringList& labels, int spacing, QWidget* parent = nullptr);

    void setCurrentStep(int step);
    int count() const { return int(milestones_.size()); }
    ProcessingMilestone* milestone(int index) const;

private:
    QList<ProcessingMilestone*> milestones_;
};

}  // namespace kavrel
