#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "KavrelCore/Recording/DashboardActivityItem.hpp"

#include <QStringList>
#include <optional>

class QHBoxLayout;

namespace kavrel {

class BusyPill;
class DisclosureClip;
class KavrelLabel;
class ProcessingIndicator;
class ProcessingMilestone;
class ProcessingMilestoneList;
class ProcessingRunner;
class ProcessingStatusCircle;

/// A submitted recording while the backend transcribes it, writes the report and mails it, and
/// after delivery: a status title, the busy pill, three milestones with the running bar, a line
/// about other recordings still under way, and a spoken note of each change of phase. A pure view
/// of the item it is handed, updated in place; a collapsible card starts collapsed and opens and
/// closes on a press.
class DashboardProcessingCard final : public KavrelSurface {
    Q_OBJECT
public:
    DashboardProcessingCard(DashboardActivityItem item, int otherActiveCount, bool collapsible, bool showMeetingName,
                            std::optional<QString> copyOverride, QWidget* parent = nullptr);

    /// Shows a newer state of the item (or another item in the same place); the expanded state
    /// and the last announcement are kept.
    void setItem(DashboardActivityItem item);
    void setOtherActiveCount(int count);
    const DashboardActivityItem& item() const { return item_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    QString statusTitle() const;
    QString statusCopy() const;
    QString faseMelding() const;
    /// The last announcement posted.
    const QString& laatsteMelding() const { return laatsteMelding_; }
    QString stepText() const;
    QString moreText() const;
    ProcessingMilestone* milestone(int index) const;
    ProcessingRunner* runner() const { return runner_; }
    DisclosureClip* details() const { return details_; }

private:
    QWidget* buildTop();
    QWidget* buildDetails();
    bool delivered() const;
    int currentIndex() const;
    void showState();

    DashboardActivityItem item_;
    int otherActiveCount_;
    bool collapsible_;
    bool showMeetingName_;
    std::optional<QString> copyOverride_;
    QStringList phases_;
    bool expanded_;
    QString laatsteMelding_;

    QWidget* top_ = nullptr;
    QHBoxLayout* topRow_ = nullptr;
    QWidget* header_ = nullptr;
    KavrelLabel* title_ = nullptr;
    BusyPill* pill_ = nullptr;
    QWidget* summary_ = nullptr;
    ProcessingStatusCircle* circle_ = nullptr;
    KavrelLabel* summaryLabel_ = nullptr;
    ProcessingIndicator* dots_ = nullptr;
    KavrelLabel* step_ = nullptr;
    DisclosureClip* details_ = nullptr;
    KavrelLabel* meetingName_ = nullptr;
    KavrelLabel* statusCopy_ = nullptr;
    KavrelLabel* more_ = nullptr;
    QWidget* moreLine_ = nullptr;
    ProcessingRunner* runner_ = nullptr;
    QWidget* runnerLine_ = nullptr;
    ProcessingMilestoneList* milestones_ = nullptr;
};

}  // namespace kavrel
