#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "KavrelCore/Recording/DashboardActivityItem.hpp"

#include <QStringList>
#include <optional>

class QVBoxLayout;

namespace kavrel {

class KavrelLabel;
class PlainButton;
class ProcessingMilestone;
class ProcessingMilestoneList;

/// A submitted recording while the backend transcribes it, writes the report and mails it, and
/// after delivery: a status title, the busy pill, three milestones with the running bar, a line
/// about other recordings still under way, and a spoken note of each change of phase. A pure view
/// of the item it is handed; a collapsible card starts collapsed and toggles on a press.
class DashboardProcessingCard final : public KavrelSurface {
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
    ProcessingMilestone* milestone(int index) const;

private:
    bool delivered() const;
    int currentIndex() const;
    void rebuild();

    DashboardActivityItem item_;
    int otherActiveCount_;
    bool collapsible_;
    bool showMeetingName_;
    std::optional<QString> copyOverride_;
    QStringList phases_;
    bool expanded_;
    QString laatsteMelding_;
    QVBoxLayout* stack_;
    ProcessingMilestoneList* milestones_ = nullptr;
};

}  // namespace kavrel
