#pragma once

#include "Kavrel/Features/Team/TeamPageData.hpp"
#include "Kavrel/Features/Team/TeamTab.hpp"

#include <QWidget>
#include <functional>
#include <optional>

namespace kavrel {

/// The first tab of the team page: the organisation in one card (with the invite button for
/// managers), four tiles into the other tabs, and a footnote. It loads nothing.
class TeamOverviewTab final : public QWidget {
public:
    struct Actions {
        std::function<void()> invite;
        /// Opens a tab; for the members tab also its mode.
        std::function<void(TeamTab, std::optional<MembersMode>)> open;
    };

    TeamOverviewTab(const TeamPageData& data, Actions actions, QWidget* parent = nullptr);
};

}  // namespace kavrel
