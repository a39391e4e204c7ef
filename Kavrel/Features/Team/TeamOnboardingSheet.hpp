#pragma once

#include "Kavrel/Features/Team/PickLogoFile.hpp"
#include "KavrelCore/Team/TeamCreationResult.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrel {

class AppModel;
class InlineMessage;
class KavrelButton;
class KavrelModalHost;
class KavrelTextField;
class LogoTileButton;
class OnboardingTextButton;
class PillTag;
class KavrelLabel;
class TeamWorkspaceService;

/// The dialog with which a signed-in user without an organisation creates one: its name and an
/// optional logo, colleagues to invite, then a summary. A user signed in with a consumer mail
/// address sees only a notice asking for a work address.
class TeamOnboardingSheet final : public QWidget {
    Q_OBJECT
public:
    enum class Step { org, invites, done };
    using LogoPicker = std::function<std::optional<PickedLogo>()>;

    /// `onCompleted`: the organisation exists now (or already did); always followed by `close`.
    /// `service`: the environment's team service unless another is given.
    TeamOnboardingSheet(AppModel& model, std::function<void()> onCompleted, std::function<void()> close,
                        QWidget* parent = nullptr, std::shared_ptr<TeamWorkspaceService> service = nullptr);
    ~TeamOnboardingSheet() override;

    /// The file dialog by default; tests hand in their own choice.
    void setLogoPicker(LogoPicker picker) { pickLogo_ = std::move(picker); }

    // Derived on every call.
    QString userEmail() const;
    QString userName() const;
    bool isPersonalAccount() const;
    QString domain() const;
    /// Every row trimmed of blanks and lower-cased, kept when it is a valid address not kept
    /// before, in order.
    std::vector<QString> validInvites() const;

    /// Writes `text` into invite row `row` as the user types it: a pasted list becomes rows.
    void setRowText(int row, const QString& text);
    void submit();

    Step step() const { return step_; }
    const QString& orgName() const { return orgName_; }
    const std::vector<QString>& inviteRows() const { return inviteRows_; }
    bool submitting() const { return submitting_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<PickedLogo>& pickedLogo() const { return pickedLogo_; }
    KavrelModalHost* host() const { return host_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString trimmedName() const;
    QString nameGuess() const;
    void setStep(Step step);
    void rebuild();
    QWidget* buildPersonalNotice();
    QWidget* buildOrgStep();
    QWidget* buildInvitesStep();
    QWidget* buildDoneStep();
    QWidget* buildIdentityStrip();
    void rebuildRows();
    void refreshOrgStep();
    void refreshInvitesStep();
    void pickLogo();
    void removeRow(int row);

    AppModel& model_;
    std::shared_ptr<TeamWorkspaceService> service_;
    std::function<void()> onCompleted_;
    std::function<void()> close_;
    LogoPicker pickLogo_;

    Step step_ = Step::org;
    QString orgName_;
    std::vector<QString> inviteRows_{QString(), QString(), QString()};
    bool submitting_ = false;
    std::optional<QString> errorText_;
    std::optional<TeamCreationResult> result_;
    bool prefilled_ = false;
    std::optional<PickedLogo> pickedLogo_;

    KavrelModalHost* host_ = nullptr;
    // Parts of the shown step that change without a rebuild.
    PillTag* fromWorkmail_ = nullptr;
    LogoTileButton* logoTile_ = nullptr;
    KavrelLabel* logoHint_ = nullptr;
    KavrelButton* primary_ = nullptr;
    OnboardingTextButton* back_ = nullptr;
    QWidget* rows_ = nullptr;
    InlineMessage* error_ = nullptr;
    QWidget* errorHolder_ = nullptr;
};

}  // namespace kavrel
