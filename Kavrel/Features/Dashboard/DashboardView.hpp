#pragma once

#include "Kavrel/Features/Shared/DashboardProcessingCard.hpp"
#include "Kavrel/Features/Dashboard/FloatingCoachmark.hpp"
#include "Kavrel/Features/Shared/MainWindowHooks.hpp"
#include "KavrelCore/Recording/DashboardActivityItem.hpp"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace kavrel {

class KavrelScrollArea;

class AppModel;
class DashboardBanners;
class DashboardTipCard;
class EersteBeeldPoort;
class FloatingCoachmark;
class KavrelLabel;
class KavrelScreenEnter;
class RecordControl;
class RecordOptionsRow;
class StartBlockerView;

/// The home screen: notices, a greeting, the newest submitted recording with its hints, a tip,
/// why the last start was refused, and at the bottom the start control with the choice of
/// sound sources. Its blocks wait hidden until the profile and the tips are known (or 0.45 s
/// have passed) and then enter one after another.
class DashboardView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int dashboardMaxWidth = 640;

    DashboardView(AppModel& model, MainWindowHooks hooks, QWidget* parent = nullptr);
    ~DashboardView() override;

    bool isGateOpen() const { return poortOpen_; }
    /// The entrance position of each block on show, by its name.
    std::map<std::string, int> staggerIndex() const;

    bool firstRecordingCoachVisible() const;
    bool processingCoachVisible() const;
    bool reportSettingsTipVisible() const;

    DashboardBanners* banners() const { return banners_; }
    KavrelLabel* greeting() const { return greeting_; }
    DashboardTipCard* tipCard() const { return tipCard_; }
    /// The newest submitted recording; null while there is none.
    DashboardProcessingCard* processingCard() const { return processingCard_; }
    StartBlockerView* startBlocker() const { return blocker_; }
    RecordControl* startControl() const { return startControl_; }
    RecordOptionsRow* recordOptions() const { return recordOptions_; }
    FloatingCoachmark* firstRecordingCoachmark() const { return firstCoach_; }
    FloatingCoachmark* processingStatusCoachmark() const { return statusCoach_; }
    FloatingCoachmark* reportSettingsCard() const { return settingsCard_; }
    /// Whether the tip slot is on the dashboard.
    bool showsTipSlot() const;

public slots:
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool eersteBeeldKlaar() const;
    bool tipsConditionHolds() const;
    void openGate();
    void writeEducation(std::string_view hint, const char* state);
    void startPressed();
    int currentHour() const;
    void syncCoachmarks();
    void syncProcessingCard(const std::vector<DashboardActivityItem>& items);

    AppModel& model_;
    MainWindowHooks hooks_;
    bool poortOpen_ = false;
    std::unique_ptr<EersteBeeldPoort> poort_;
    bool tipsBekend_ = false;
    bool wasKlaar_ = false;
    std::optional<int> tipCursor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    KavrelScrollArea* scroll_;
    QVBoxLayout* column_;
    DashboardBanners* banners_;
    KavrelLabel* greeting_;
    QWidget* activity_;
    QVBoxLayout* activityLayout_;
    QSpacerItem* hintGap_;
    QPointer<DashboardProcessingCard> processingCard_;
    QWidget* tipSlot_;
    DashboardTipCard* tipCard_;
    QWidget* blockerSlot_;
    StartBlockerView* blocker_ = nullptr;
    QWidget* firstCoachSlot_;
    QHBoxLayout* firstCoachRow_;
    QPointer<FloatingCoachmark> firstCoach_;
    QPointer<FloatingCoachmark> statusCoach_;
    QPointer<FloatingCoachmark> settingsCard_;
    QWidget* actionZone_;
    RecordControl* startControl_;
    RecordOptionsRow* recordOptions_;
    std::map<std::string, KavrelScreenEnter*> enters_;
};

}  // namespace kavrel
