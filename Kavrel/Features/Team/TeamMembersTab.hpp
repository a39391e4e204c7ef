#pragma once

#include "Kavrel/Features/Team/MemberListFilter.hpp"
#include "Kavrel/Features/Team/TeamPageData.hpp"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace kavrel {

class KavrelLabel;
class KavrelLineEdit;
class TeamPlainButton;

/// The users view of the members tab: search, group filter and sort over the member list, the
/// count of what shows, and the pending invitations. The search, sort and filter live as long
/// as the tab, across reloads.
class TeamMembersTab final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> invite;
        std::function<void(const TeamMember&)> openMember;
        std::function<void(const TeamInvite&)> revoke;
    };

    explicit TeamMembersTab(Actions actions, QWidget* parent = nullptr);

    /// Shows a newly applied snapshot; a group filter whose group is gone falls back to all.
    /// Shows a newly loaded organisation; a revocation's failure shown so far goes with the old one.
    void setData(const TeamPageData& data);
    /// The failure of the last revocation, shown until the next `setData`; none hides it.
    void setRevokeError(std::optional<QString> text);

    const QString& memberSearch() const { return memberSearch_; }
    bool membersAscending() const { return membersAscending_; }
    const MemberTeamFilter& memberTeamFilter() const { return memberTeamFilter_; }
    void setMemberTeamFilter(MemberTeamFilter filter);

    std::vector<TeamMember> visible() const;
    /// "mac.group_all", "mac.group_without", the group's name, or "mac.group" for a gone group.
    QString memberTeamFilterLabel() const;
    QString emptyMembersText() const;

    KavrelLineEdit* searchField() const { return search_; }
    TeamPlainButton* sortButton() const { return sort_; }
    /// Null without groups.
    TeamPlainButton* filterButton() const { return filter_; }

private:
    void rebuild();
    void rebuildList();

    Actions actions_;
    TeamPageData data_;
    QString memberSearch_;
    bool membersAscending_ = true;
    MemberTeamFilter memberTeamFilter_ = MemberTeamFilter::all();
    std::optional<QString> revokeError_;

    KavrelLineEdit* search_ = nullptr;
    TeamPlainButton* sort_ = nullptr;
    TeamPlainButton* filter_ = nullptr;
    KavrelLabel* count_ = nullptr;
    QWidget* filterSlot_ = nullptr;
    QWidget* inviteButton_ = nullptr;
    QVBoxLayout* listSlot_ = nullptr;
    QVBoxLayout* restSlot_ = nullptr;
};

}  // namespace kavrel
