#pragma once

#include "KavrelCore/Recording/DashboardActivityItem.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class DashboardProcessingCard;
class KavrelButton;
class KavrelLabel;
class KavrelScreenEnter;

/// The end of a recording that reached the backend: the meeting's name, the report's progress
/// on the processing card, and the ways out (the dashboard, or straight into another recording).
class SuccessView final : public QWidget {
    Q_OBJECT
public:
    explicit SuccessView(AppModel& model, QWidget* parent = nullptr);

    QString displayName() const;
    std::optional<DashboardActivityItem> liveItem() const;
    DashboardActivityItem fallbackItem() const;
    DashboardProcessingCard* card() const { return card_; }
    KavrelButton* dashboardButton() const { return toDashboard_; }
    KavrelButton* anotherButton() const { return another_; }
    KavrelLabel* endMayBeMissingLabel() const { return endMayBeMissing_; }
    KavrelLabel* lostStretchesLabel() const { return lostStretches_; }
    KavrelLabel* deliveredLengthLabel() const { return deliveredLength_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void toDashboard();
    void recordAnother();

    AppModel& model_;
    Date fallbackAnkerTijd_;
    KavrelLabel* name_ = nullptr;
    /// Shown when the recording was finished without its lost newest chunks.
    KavrelLabel* endMayBeMissing_ = nullptr;
    QWidget* endMayBeMissingRow_ = nullptr;
    /// Shown when audio was lost: which stretches, and how long the recording sent is.
    KavrelLabel* lostStretches_ = nullptr;
    KavrelLabel* deliveredLength_ = nullptr;
    QVBoxLayout* cardSlot_ = nullptr;
    DashboardProcessingCard* card_ = nullptr;
    bool showingLive_ = false;
    KavrelButton* toDashboard_ = nullptr;
    KavrelButton* another_ = nullptr;
    QList<KavrelScreenEnter*> entrances_;
    bool left_ = false;
};

}  // namespace kavrel
