#pragma once

#include "Kavrel/Features/Team/TeamPageData.hpp"
#include "Kavrel/Features/Team/TeamTab.hpp"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

namespace kavrel {

class KavrelButton;
class KavrelLabel;
class OverviewTile;

/// The first tab of the team page: the organisation in one card (with the invite button for
/// managers), four tiles into the other tabs, and a footnote. It loads nothing, and follows each
/// snapshot in place: its card and tiles stay, with the focus and presses they hold.
class TeamOverviewTab final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> invite;
        /// Opens a tab; for the members tab also its mode.
        std::function<void(TeamTab, std::optional<MembersMode>)> open;
    };

    TeamOverviewTab(const TeamPageData& data, Actions actions, QWidget* parent = nullptr);
    ~TeamOverviewTab() override;

    /// Shows `data`, in the current language; what it already shows stays as it is.
    void setData(const TeamPageData& data);

private:
    KavrelLabel* name_;
    KavrelLabel* stats_;
    KavrelButton* invite_;
    std::array<OverviewTile*, 4> tiles_{};
    KavrelLabel* footnote_;
};

}  // namespace kavrel
