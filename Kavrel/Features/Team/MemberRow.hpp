#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <functional>
#include <vector>

namespace kavrel {

class KavrelLabel;
class MemberAvatar;

/// One member of the member list: initial, name, address, group and role tags, and for
/// managers a chevron that marks the row as opening the member's sheet. A click runs `onTap`;
/// the list decides what that does.
class MemberRow final : public KavrelPressable {
    Q_OBJECT
public:
    MemberRow(const TeamMember& member, OrgRole myRole, const std::vector<SubTeam>& subTeams,
              std::function<void()> onTap, QWidget* parent = nullptr);

    const TeamMember& member() const { return member_; }
    MemberAvatar* avatar() const { return avatar_; }
    KavrelLabel* nameLabel() const { return name_; }
    /// Null when the member's group is not among the groups.
    QWidget* groupTag() const { return groupTag_; }
    QWidget* chevron() const { return chevron_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }

private:
    TeamMember member_;
    bool manager_;
    MemberAvatar* avatar_;
    KavrelLabel* name_;
    QWidget* groupTag_ = nullptr;
    QWidget* chevron_ = nullptr;
};

}  // namespace kavrel
