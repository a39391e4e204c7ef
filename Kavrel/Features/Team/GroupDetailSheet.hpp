#pragma once

#include "Kavrel/Features/Team/PickLogoFile.hpp"
#include "KavrelCore/Team/TeamMember.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class BrandColorSwatches;
class KavrelButton;
class KavrelModalHost;
class KavrelTextField;
class TeamLogoLoader;
class TeamWorkspaceService;

/// The dialog of one group: its members for everyone; for owners and admins also its name,
/// colour and logo, and its deletion.
///
/// A new logo is stored under a name of its own and becomes the group's logo only on save;
/// the logo it replaces is removed from storage after that save.
class GroupDetailSheet final : public QWidget {
    Q_OBJECT
public:
    using LogoPicker = std::function<std::optional<PickedLogo>()>;

    GroupDetailSheet(SubTeam team, std::string organizationId, std::vector<TeamMember> members, bool canManage,
                     std::function<void()> onChanged, std::function<void()> close,
                     std::shared_ptr<TeamWorkspaceService> service, std::shared_ptr<const TeamLogoLoader> logos,
                     QWidget* parent = nullptr);
    ~GroupDetailSheet() override;

    /// The file dialog by default; tests hand in their own choice.
    void setLogoPicker(LogoPicker picker) { pickLogo_ = std::move(picker); }

    /// This group's members, by display name ignoring case.
    static std::vector<TeamMember> groupMembers(const std::vector<TeamMember>& members, const std::string& groupId);
    /// Where below the organisation's logo folder `address` points ("teams/<group>/logo.png"),
    /// when it is a stored logo of that organisation; none for any other address.
    static std::optional<std::string> storedLogoPath(const QString& address, const std::string& organizationId);

    void save();
    void deleteGroup();
    void uploadLogo();

    const QString& name() const { return name_; }
    const std::optional<QString>& color() const { return color_; }
    const std::optional<QString>& logoUrl() const { return logoUrl_; }
    bool busy() const { return busy_; }
    bool uploading() const { return uploading_; }
    bool confirmDelete() const { return confirmDelete_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    KavrelModalHost* host() const { return host_; }

private:
    QWidget* buildContent();
    /// Fills the parts that change: logo row, delete warning, error and actions.
    void render();
    void renderLogo();
    void renderActions();
    void finishSave(bool removedOldLogo);
    /// Tells the page of the change, then closes; false when there is no close to call.
    bool reportChangeAndClose();

    SubTeam team_;
    std::string organizationId_;
    std::vector<TeamMember> members_;
    bool canManage_;
    std::function<void()> onChanged_;
    std::function<void()> close_;
    std::shared_ptr<TeamWorkspaceService> service_;
    std::shared_ptr<const TeamLogoLoader> logos_;
    LogoPicker pickLogo_;

    QString name_;
    std::optional<QString> color_;
    std::optional<QString> logoUrl_;
    /// A logo uploaded in this dialog and not saved yet.
    std::optional<std::string> pendingLogoPath_;
    bool busy_ = false;
    bool uploading_ = false;
    bool confirmDelete_ = false;
    std::optional<QString> errorText_;

    KavrelModalHost* host_ = nullptr;
    KavrelTextField* nameField_ = nullptr;
    QWidget* logoRow_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* errorHolder_ = nullptr;
    QWidget* actions_ = nullptr;
};

}  // namespace kavrel
