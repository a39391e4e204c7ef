#pragma once

#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class KavrelButton;
class KavrelModalHost;
class TeamMenuPicker;
class TeamPlainButton;
class TeamWorkspaceService;

/// The sheet of one member: an owner changes the role, a manager moves the member to another
/// group or out of all groups, or removes the member from the organisation. `onChanged` runs
/// after every change that reached the backend (the presenter reloads), `close` closes it.
class MemberDetailSheet final : public QWidget {
    Q_OBJECT
public:
    MemberDetailSheet(std::shared_ptr<TeamWorkspaceService> team, TeamMember member, OrgRole myRole,
                      std::vector<SubTeam> subTeams, std::function<void()> onChanged, std::function<void()> close,
                      QWidget* parent = nullptr);
    ~MemberDetailSheet() override;

    /// The dialog around the sheet, made once over `parent` (the window); it owns the sheet.
    KavrelModalHost* makeHost(QWidget* parent);
    KavrelModalHost* host() const { return host_; }
    TeamMenuPicker* rolePicker() const { return rolePicker_; }
    TeamMenuPicker* groupPicker() const { return groupPicker_; }
    KavrelButton* saveButton() const { return save_; }
    KavrelButton* cancelButton() const { return cancel_; }
    /// Null for an owner, who cannot be removed.
    TeamPlainButton* removeButton() const { return remove_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& errorText() const { return errorText_; }

private:
    void save();
    void remove();
    void setBusy(bool busy);
    void showError(std::optional<QString> text);

    std::shared_ptr<TeamWorkspaceService> team_;
    TeamMember member_;
    OrgRole myRole_;
    std::function<void()> onChanged_;
    std::function<void()> close_;

    OrgRole role_;
    std::optional<QString> subTeamId_;
    bool busy_ = false;
    std::optional<QString> errorText_;
    bool confirmingRemove_ = false;

    KavrelModalHost* host_ = nullptr;
    TeamMenuPicker* rolePicker_ = nullptr;
    TeamMenuPicker* groupPicker_ = nullptr;
    QVBoxLayout* errorSlot_ = nullptr;
    QWidget* error_ = nullptr;
    TeamPlainButton* remove_ = nullptr;
    KavrelButton* save_ = nullptr;
    KavrelButton* cancel_ = nullptr;
};

}  // namespace kavrel
