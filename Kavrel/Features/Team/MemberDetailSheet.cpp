/*
 * Lets the viewer edit one member's role and group and remove the member. The pickers write only
 * to role_ and subTeamId_, while member_ keeps the values the sheet was opened with; save()
 * compares the two and sends just the differences. Saving and removing share busy_, so one cannot
 * start while the other runs. Both report through showError() on failure, and on success run
 * onChanged_ and then close_.
 */
#include "Kavrel/Features/Team/MemberDetailSheet.hpp"

#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Team/MemberAvatar.hpp"
#include "Kavrel/Features/Team/MemberDisplay.hpp"
#include "Kavrel/Features/Team/SettingsModalRow.hpp"
#include "Kavrel/Features/Team/TeamFailureText.hpp"
#include "Kavrel/Features/Team/TeamMenuPicker.hpp"
#include "Kavrel/Features/Team/TeamPlainButton.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// A missing id and an empty one both count as no group, so save() does not mistake one for the
// other and send a change.
std::optional<QString> groupOf(const TeamMember& member) {
    if (!member.teamId || member.teamId->empty()) return std::nullopt;
    return QString::fromStdString(*member.teamId);
}

// What a save reached: which steps succeeded, and the failure that stopped it.
struct SaveOutcome {
    // True once at least one step went through, even if a later one failed.
    bool anythingSaved = false;
    std::optional<TeamFailure> failure;
};

}  // namespace

// role_ and subTeamId_ are initialised from member_, not from the parameter, which has been moved
// from by then. This relies on member_ being declared before them in the class.
MemberDetailSheet::MemberDetailSheet(std::shared_ptr<TeamWorkspaceService> team, TeamMember member, OrgRole myRole,
                                     std::vector<SubTeam> subTeams, std::function<void()> onChanged,
                                     std::function<void()> close, QWidget* parent)
    : QWidget(parent), team_(std::move(team)), member_(std::move(member)), myRole_(myRole),
      onChanged_(std::move(onChanged)), close_(std::move(close)), role_(member_.role), subTeamId_(groupOf(member_)) {
    const auto& copy = KavrelCopy::shared();
    setObjectName(QStringLiteral("memberDetailSheet"));
    const QString name = memberDisplayName(member_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Header: initial, address and the stored role.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new MemberAvatar(memberInitial(name), 36, 14), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(new KavrelLabel(QString::fromStdString(member_.email), KavrelTextStyle::subtext,
                                     KavrelColor::textSecondary));
    lines->addWidget(new KavrelLabel(copy.text("mac.team_role_x", {{u"role", roleTitle(member_.role)}}),
                                     KavrelTextStyle::caption, KavrelColor::textSecondary));
    header->addLayout(lines, 1);
    column->addLayout(header);

    // Role and group.
    std::vector<TeamMenuPicker::Option> roles = {{QStringLiteral("Member"), QStringLiteral("member")},
                                                 {QStringLiteral("Admin"), QStringLiteral("admin")}};
    // An owner needs this entry so that the picker can show the current role. The picker is
    // disabled for such a member, and others do not get the entry, so nobody can be made an owner
    // here.
    if (member_.role == OrgRole::owner) roles.push_back({QStringLiteral("Owner"), QStringLiteral("owner")});
    rolePicker_ = new TeamMenuPicker(roles, QString::fromLatin1(toString(role_).data()), 130,
                                     [this](std::optional<QString> value) {
                                         // An empty or unknown value leaves the earlier choice in
                                         // place.
                                         if (value)
                                             if (auto parsed = orgRoleFromRaw(value->toStdString())) role_ = *parsed;
                                     });
    rolePicker_->setObjectName(QStringLiteral("memberRolePicker"));
    rolePicker_->setAccessibleName(copy.text("mac.team_role"));
    // Only an owner may change roles, and not the role of another owner or their own. save()
    // checks the viewer's role again before sending.
    rolePicker_->setEnabled(myRole_ == OrgRole::owner && member_.role != OrgRole::owner);

    // The first entry carries no id; choosing it sets subTeamId_ to empty, which save() sends as
    // leaving the group.
    std::vector<TeamMenuPicker::Option> groups = {{copy.text("mac.group_none"), std::nullopt}};
    for (const auto& group : subTeams)
        groups.push_back({QString::fromStdString(group.name), QString::fromStdString(group.id)});
    groupPicker_ = new TeamMenuPicker(groups, subTeamId_, 170,
                                      [this](std::optional<QString> value) { subTeamId_ = std::move(value); });
    groupPicker_->setObjectName(QStringLiteral("memberGroupPicker"));
    groupPicker_->setAccessibleName(copy.text("mac.group"));

    auto* list = new KavrelListGroup;
    // Viewers who are not owners get a line saying why the role picker is disabled.
    list->addRow(new SettingsModalRow(
        copy.text("mac.team_role"),
        myRole_ == OrgRole::owner ? std::nullopt : std::optional(copy.text("mac.team_role_owner_only")), rolePicker_));
    list->addRow(new V7Hairline);
    list->addRow(new SettingsModalRow(copy.text("mac.group"), copy.text("mac.team_member_group_sub"), groupPicker_));
    column->addWidget(list);

    // A fixed place between the list and the remove button, filled and emptied by showError().
    errorSlot_ = new QVBoxLayout;
    errorSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(errorSlot_);

    // For an owner remove_ stays null, so other code has to check it before use.
    if (member_.role != OrgRole::owner) {
        remove_ = new TeamPlainButton(copy.text("mac.team_remove_member"), KavrelTextFormat::of(KavrelTextStyle::caption),
                                      KavrelColor::textDanger);
        remove_->setObjectName(QStringLiteral("memberRemoveButton"));
        // Removal takes two presses: the first only changes the button's text, weight and object
        // name, the second calls remove(). The flag is not reset, so after a failed removal a
        // single press tries again.
        connect(remove_, &QAbstractButton::clicked, this, [this] {
            if (!confirmingRemove_) {
                confirmingRemove_ = true;
                remove_->setText(KavrelCopy::shared().text("mac.team_remove_sure"));
                remove_->setObjectName(QStringLiteral("memberRemoveSureButton"));
                remove_->setFormat(KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600));
                return;
            }
            remove();
        });
        column->addWidget(remove_, 0, Qt::AlignLeft);
    }

    // Save and cancel have no parent and are in no layout of the sheet; makeHost() hands them to
    // the dialog, and the destructor deletes them if that never happened.
    save_ = new KavrelButton(copy.text("account.save"), {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
    save_->setObjectName(QStringLiteral("memberSaveButton"));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    cancel_ = new KavrelButton(copy.text("onboarding.forgot_password.cta_back"),
                               {KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
    cancel_->setObjectName(QStringLiteral("memberCancelButton"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });

}

MemberDetailSheet::~MemberDetailSheet() {
    // The actions belong to the card of the host; a sheet never put in one still owns them.
    if (!host_) {
        delete save_;
        delete cancel_;
    }
}

KavrelModalHost* MemberDetailSheet::makeHost(QWidget* parent) {
    if (host_) return host_;
    KavrelModalHost::Options options;
    options.title = memberDisplayName(member_);
    options.maxWidth = 440;
    // Covers a dialog made while a request is running; later changes arrive through setBusy().
    options.dismissible = !busy_;
    host_ = new KavrelModalHost(
        options,
        [this] {
            if (close_) close_();
        },
        this, {save_, cancel_}, parent);
    return host_;
}

// The one place that changes busy_, so the flag, the buttons and the dialog's dismissibility stay
// in step. The pickers stay enabled; save() has already copied their values by the time its
// request runs.
void MemberDetailSheet::setBusy(bool busy) {
    busy_ = busy;
    save_->setText(KavrelCopy::shared().text(busy ? "account.saving" : "account.save"));
    save_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    if (remove_) remove_->setEnabled(!busy);
    if (host_) host_->setDismissible(!busy);
}

// Replaces the message shown before; an empty `text` only removes it.
void MemberDetailSheet::showError(std::optional<QString> text) {
    errorText_ = std::move(text);
    if (error_) {
        LayoutContent::discard(error_);
        // Cleared right away, so that a later call does not discard the same widget twice.
        error_ = nullptr;
    }
    if (!errorText_) return;
    error_ = new InlineMessage(InlineMessage::Variant::error, KavrelCopy::shared().text("common.toast_error_title"),
                               *errorText_);
    error_->setObjectName(QStringLiteral("memberErrorMessage"));
    errorSlot_->addWidget(error_);
    error_->show();
}

void MemberDetailSheet::save() {
    if (busy_) return;
    setBusy(true);
    showError(std::nullopt);

    // Both comparisons are against the stored member, so choosing another value and then going
    // back sends nothing.
    const bool sendRole = role_ != member_.role && myRole_ == OrgRole::owner;
    const bool sendGroup = subTeamId_ != groupOf(member_);
    const std::string userId = member_.userId;
    const OrgRole role = role_;
    // Distinguishes three cases: left untouched when the group did not change, an id to move the
    // member, and an empty optional to take the member out of the group.
    OptionalChange group;
    if (sendGroup) group = subTeamId_ ? std::optional(subTeamId_->toStdString()) : std::optional<std::string>();

    auto outcome = std::make_shared<SaveOutcome>();
    // The work uses only copies and the shared outcome, not the sheet's members. When neither
    // value changed, no request is made, the outcome has no failure, and the sheet simply reports
    // and closes.
    BackgroundCall::start(
        this,
        [team = team_, outcome, sendRole, sendGroup, userId, role, group] {
            // The role goes first, and a failure there returns before the group is tried. If the
            // role is saved and the group refused, anythingSaved is true and failure is set: the
            // error appears, onChanged_ runs and the sheet stays open.
            if (sendRole) {
                if (auto done = team->changeRole(userId, role); !done) {
                    outcome->failure = done.error();
                    return;
                }
                outcome->anythingSaved = true;
            }
            if (sendGroup) {
                if (auto done = team->updateMember(userId, group); !done) {
                    outcome->failure = done.error();
                    return;
                }
                outcome->anythingSaved = true;
            }
        },
        [this, outcome] {
            setBusy(false);
            if (outcome->failure) {
                showError(teamFailureText(*outcome->failure, "mac.team_change_no_rights", "mac.org_save_failed"));
                // A step that went through before the failure is real: the page must show it.
                if (outcome->anythingSaved && onChanged_) onChanged_();
                return;
            }
            if (onChanged_) onChanged_();
            // Closing comes last because it may end the sheet's life; nothing here touches a
            // member afterwards.
            if (close_) close_();
        });
}

// Called only from the second press of the remove button. The kind of failure is dropped, so every
// failed removal shows the same message.
void MemberDetailSheet::remove() {
    if (busy_) return;
    setBusy(true);
    BackgroundCall::start<bool>(
        this,
        [team = team_, userId = member_.userId]() -> bool { return team->removeMember(userId).has_value(); },
        [this](bool removed) {
            // Lifted before the result is looked at, so that after a failure the buttons work
            // again and the dialog can be dismissed.
            setBusy(false);
            if (!removed) {
                showError(KavrelCopy::shared().text("mac.team_remove_failed"));
                return;
            }
            if (onChanged_) onChanged_();
            if (close_) close_();
        });
}

}  // namespace kavrel
