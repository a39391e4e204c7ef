#pragma once

#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Team/TeamSnapshot.hpp"
#include "KavrelCore/Team/Workspace.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <QWidget>
#include <optional>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelModalRouter;
class TemplatesManagerView;

/// The templates page: reads the organisation, its groups and members from the team cache,
/// decides whether the signed-in user may manage templates, and shows the manager. Embedded (in
/// the team section's templates tab) it has no title and no margins of its own.
class TemplatesSectionView final : public QWidget {
    Q_OBJECT
public:
    TemplatesSectionView(AppModel& model, KavrelModalRouter& modals, bool embedded, QWidget* parent = nullptr);

    /// Owners and admins manage; a member, a reader or someone without a row does not.
    static bool canManage(const std::vector<TeamMember>& members, std::string_view userId);
    bool canManage() const;

    bool isLoaded() const { return loaded_; }
    /// Null until loaded.
    TemplatesManagerView* manager() const { return manager_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void apply(const TeamSnapshot& snapshot);
    void finishLoading();

    AppModel& model_;
    KavrelModalRouter& modals_;
    bool embedded_;
    std::optional<Workspace> workspace_;
    std::vector<SubTeam> subTeams_;
    std::vector<TeamMember> members_;
    bool loaded_ = false;
    bool loading_ = false;

    QVBoxLayout* column_ = nullptr;
    QWidget* progress_ = nullptr;
    TemplatesManagerView* manager_ = nullptr;
};

}  // namespace kavrel
