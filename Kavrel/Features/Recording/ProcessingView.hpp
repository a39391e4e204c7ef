#pragma once

#include <QWidget>

class QHBoxLayout;

namespace kavrel {

class AppModel;
class KavrelLabel;
class V7Square;
class KavrelScreenEnter;
class ProcessingMilestone;
class ProcessingMilestoneList;

/// The screen between the stop and speaker review: a title, a card with the running bar and
/// three milestones that follow the phase, and a preview of the speaker list. No controls; the
/// coordinator moves on by itself.
class ProcessingView final : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingView(AppModel& model, QWidget* parent = nullptr);

    ProcessingMilestone* milestone(int index) const;
    /// The text of the milestone that is active now.
    QString actieveMijlpaal() const;
    /// The user's own row of the preview; hidden while the profile has no full name.
    QWidget* ownRow() const { return ownRow_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isStopping() const;
    void refresh();
    QString ownName() const;
    void refreshOwnRow();
    QWidget* buildStatusCard();
    QWidget* buildPreviewCard();

    AppModel& model_;
    ProcessingMilestoneList* milestones_ = nullptr;
    QWidget* ownRow_ = nullptr;
    QHBoxLayout* ownLine_ = nullptr;
    KavrelLabel* ownName_ = nullptr;
    V7Square* ownBadge_ = nullptr;
    QWidget* ownHairline_ = nullptr;
    QString shownName_;
    QList<KavrelScreenEnter*> entrances_;
    bool wasStopping_;
};

}  // namespace kavrel
