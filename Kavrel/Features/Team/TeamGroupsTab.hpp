#pragma once

#include "KavrelCore/Team/Workspace.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrel {

class KavrelButton;
class KavrelTextField;
class TeamLogoLoader;
class TeamWorkspaceService;

/// The groups view of the members tab: the organisation's groups, each opening its detail
/// sheet, and for owners and admins a field to create one. Shows what the team page hands it
/// and asks the page to reload after a creation.
class TeamGroupsTab final : public QWidget {
    Q_OBJECT
public:
    /// Reloads the team page with force, then runs the given continuation.
    using Reload = std::function<void(std::function<void()> done)>;

    TeamGroupsTab(std::shared_ptr<TeamWorkspaceService> service, std::shared_ptr<const TeamLogoLoader> logos,
                  Reload reload, std::function<void(const SubTeam&)> openGroup, QWidget* parent = nullptr);

    void setContent(std::optional<Workspace> workspace, std::vector<SubTeam> groups, bool canManage);
    /// Creates a group from the field; ignored while one is being created.
    void createSubTeam();

    const QString& newSubTeamName() const { return newSubTeamName_; }
    const std::optional<QString>& subTeamError() const { return subTeamError_; }
    bool creatingSubTeam() const { return creatingSubTeam_; }

private:
    void render();
    void renderList();

    std::shared_ptr<TeamWorkspaceService> service_;
    std::shared_ptr<const TeamLogoLoader> logos_;
    Reload reload_;
    std::function<void(const SubTeam&)> openGroup_;

    std::optional<Workspace> workspace_;
    std::vector<SubTeam> groups_;
    bool canManage_ = false;
    QString newSubTeamName_;
    std::optional<QString> subTeamError_;
    bool creatingSubTeam_ = false;

    QWidget* list_;
    QWidget* noneYet_;
    QWidget* newGroup_;
    KavrelTextField* field_;
    KavrelButton* create_;
    QWidget* errorHolder_;
};

}  // namespace kavrel
