#pragma once

#include "Kavrel/Features/Shared/ExternalLink.hpp"
#include "Kavrel/Features/Team/PickLogoFile.hpp"
#include "KavrelCore/Team/TeamFailure.hpp"
#include "KavrelCore/Team/Workspace.hpp"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace kavrel {

class AppModel;
class BrandColorSwatches;
class InlineMessage;
class KavrelButton;
class KavrelCard;
class KavrelLabel;
class KavrelSwitchToggle;
class KavrelTextField;
class LogoTileButton;
class PillTag;
class PlainButton;
class SettingRow;
class TeamLogoLoader;
class TeamWorkspaceService;

/// The organisation tab: the organisation's name and logo, the report branding, the access
/// settings and the single sign-on status. Loads what it shows each time it is shown; the logo
/// changes go to the backend at once, name and branding on save.
class WorkspaceSettingsView final : public QWidget {
    Q_OBJECT
public:
    using LogoPicker = std::function<std::optional<PickedLogo>()>;

    static constexpr std::array<const char*, 6> fonts = {"Calibri", "Arial", "Helvetica", "Inter", "Times New Roman",
                                                         "Georgia"};

    /// `service`: the environment's team service unless another is given.
    explicit WorkspaceSettingsView(AppModel& model, QWidget* parent = nullptr,
                                   std::shared_ptr<TeamWorkspaceService> service = nullptr);
    ~WorkspaceSettingsView() override;

    /// The file dialog by default; tests hand in their own choice.
    void setLogoPicker(LogoPicker picker) { pickLogo_ = std::move(picker); }
    void setLinkOpener(ExternalLinkOpener opener) { openLink_ = std::move(opener); }

    void uploadOrgLogo();
    void saveBranding();
    void removeLogo();
    void copyJoinLink();

    // View state, for the tests.
    bool loaded() const { return loaded_; }
    bool brandingLoaded() const { return brandingLoaded_; }
    const std::optional<Workspace>& workspace() const { return workspace_; }
    const std::optional<QString>& brandLogoUrl() const { return brandLogoUrl_; }
    const QString& brandFont() const { return brandFont_; }
    const std::optional<QString>& feedback() const { return feedback_; }
    bool saving() const { return saving_; }
    bool logoUploading() const { return logoUploading_; }
    QMenu* fontMenu() const { return fontMenu_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Which fields the user changed since the current load started: a late answer leaves them.
    struct Edited {
        bool name = false;
        bool brandName = false;
        bool brandColor = false;
        bool brandFont = false;
    };

    void load();
    void loadBranding(std::uint64_t sequence);
    void applyWorkspace();
    void render();
    void showLogo();
    void setFeedback(std::optional<QString> text);
    /// The end of a logo upload (its address, none when it failed) and of a save.
    void finishLogoUpload(const std::optional<std::string>& address);
    void finishSave(const std::optional<TeamFailure>& failure);

    AppModel& model_;
    std::shared_ptr<TeamWorkspaceService> service_;
    LogoPicker pickLogo_;
    ExternalLinkOpener openLink_;
    std::shared_ptr<TeamLogoLoader> logos_;

    std::optional<Workspace> workspace_;
    bool loaded_ = false;
    bool brandingLoaded_ = false;
    bool brandingFailed_ = false;
    std::optional<QString> brandColor_;
    QString brandFont_ = QStringLiteral("Calibri");
    std::optional<QString> brandLogoUrl_;
    bool logoUploading_ = false;
    bool saving_ = false;
    std::optional<QString> feedback_;
    std::uint64_t loadSequence_ = 0;
    Edited edited_;

    QWidget* loading_;
    InlineMessage* unavailable_;
    QWidget* cards_;
    LogoTileButton* logoTile_;
    KavrelTextField* nameField_;
    KavrelLabel* logoHint_;
    PlainButton* removeLogo_;
    KavrelTextField* brandNameField_;
    BrandColorSwatches* swatches_;
    PlainButton* fontButton_;
    KavrelLabel* fontLabel_;
    QMenu* fontMenu_;
    KavrelButton* save_;
    KavrelLabel* feedbackLabel_;
    InlineMessage* brandingError_;
    KavrelCard* accessCard_;
    QWidget* autoJoinHolder_ = nullptr;
    QWidget* ssoHolder_ = nullptr;
};

}  // namespace kavrel
