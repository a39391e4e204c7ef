#pragma once

#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamFailure.hpp"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelModalHost;
class KavrelTextField;
class TeamWorkspaceService;

/// The sheet that invites people into the organisation, one address at a time, and copies the
/// organisation's join link. It stays open after an invitation for the next address and runs
/// `onInvited` after each one; `close` closes it.
class InviteSheet final : public QWidget {
    Q_OBJECT
public:
    /// Over the model's team service; starts empty, with the role `member`, and starts nothing.
    InviteSheet(AppModel& model, std::function<void()> onInvited, std::function<void()> close,
                QWidget* parent = nullptr);
    InviteSheet(std::shared_ptr<TeamWorkspaceService> team, std::function<void()> onInvited,
                std::function<void()> close, QWidget* parent = nullptr);
    ~InviteSheet() override;

    const QString& email() const { return email_; }
    OrgRole role() const { return role_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool invited() const { return invited_; }
    bool linkCopied() const { return linkCopied_; }
    /// An invitation is on its way.
    bool inviting() const { return inviting_; }

    /// The dialog around the sheet, made once over `parent` (the window); it owns the sheet.
    KavrelModalHost* makeHost(QWidget* parent);
    KavrelModalHost* host() const { return host_; }
    KavrelTextField* emailField() const { return field_; }
    KavrelButton* inviteButton() const { return invite_; }
    KavrelButton* copyButton() const { return copy_; }

private:
    void invite();
    void finishInvite(const std::optional<TeamFailure>& failure);
    void copyLink();
    void refresh();

    std::shared_ptr<TeamWorkspaceService> team_;
    std::function<void()> onInvited_;
    std::function<void()> close_;

    QString email_;
    OrgRole role_ = OrgRole::member;
    std::optional<QString> errorText_;
    bool invited_ = false;
    bool linkCopied_ = false;
    bool inviting_ = false;

    KavrelModalHost* host_ = nullptr;
    KavrelTextField* field_ = nullptr;
    KavrelButton* invite_ = nullptr;
    KavrelButton* copy_ = nullptr;
    KavrelButton* closeButton_ = nullptr;
    QVBoxLayout* messages_ = nullptr;
};

}  // namespace kavrel
