/*
 * Builds the form for inviting by address and for copying the join link, and runs both requests
 * through BackgroundCall. The button and the Return key both lead to invite(), which validates,
 * sends, and hands the result to finishInvite(). What the form shows follows from email_,
 * inviting_, errorText_ and invited_, so refresh() has to run after a change to one of them. The
 * link request is separate and touches none of these fields.
 */
#include "Kavrel/Features/Team/InviteSheet.hpp"

#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QPointer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// Two refusals get their own wording, and a backend error shows the text it carries. Other codes,
// and failures that are not a TeamError, fall through to the general message at the end.
QString inviteFailureText(const TeamFailure& failure) {
    const auto& copy = KavrelCopy::shared();
    if (const auto* error = std::get_if<TeamError>(&failure)) {
        switch (error->code) {
            case TeamError::Code::alreadyMember: return copy.text("mac.team_invite_member_exists");
            case TeamError::Code::alreadyInvited: return copy.text("mac.team_invite_dup");
            case TeamError::Code::backend: return QString::fromStdString(error->text);
            default: break;
        }
    }
    return copy.text("mac.team_invite_failed");
}

}  // namespace

// The model is only asked for its team service here; the sheet keeps no reference to it.
InviteSheet::InviteSheet(AppModel& model, std::function<void()> onInvited, std::function<void()> close,
                         QWidget* parent)
    : InviteSheet(model.env().teamService(), std::move(onInvited), std::move(close), parent) {}

InviteSheet::InviteSheet(std::shared_ptr<TeamWorkspaceService> team, std::function<void()> onInvited,
                         std::function<void()> close, QWidget* parent)
    : QWidget(parent), team_(std::move(team)), onInvited_(std::move(onInvited)), close_(std::move(close)) {
    const auto& copy = KavrelCopy::shared();
    setObjectName(QStringLiteral("inviteSheet"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* entry = new QVBoxLayout;
    entry->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    field_ = new KavrelTextField(copy.text("account.email_change.input_placeholder"));
    field_->setObjectName(QStringLiteral("inviteEmailField"));
    field_->lineEdit()->setAccessibleName(copy.text("mac.team_invite"));
    // Typing updates the button but leaves errorText_ and invited_ alone, so the last result stays
    // visible until the next attempt. The handler reaches refresh(), which uses invite_ and
    // messages_; both are made further down, so the field's text must not be changed before they
    // exist.
    connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        email_ = text;
        refresh();
    });
    // Return does not pass through the button, so it reaches invite() even while the button is
    // disabled. The checks inside invite() therefore have to stand on their own.
    connect(field_->lineEdit(), &QLineEdit::returnPressed, this, [this] { invite(); });
    row->addWidget(field_, 1);
    invite_ = new KavrelButton(copy.text("mac.team_invite"), PrimaryButtonStyle{true});
    invite_->setObjectName(QStringLiteral("inviteSendButton"));
    connect(invite_, &QAbstractButton::clicked, this, [this] { invite(); });
    row->addWidget(invite_);
    entry->addLayout(row);
    auto* note = new KavrelLabel(copy.text("mac.team_invite_role_note"), KavrelTextStyle::caption,
                                 KavrelColor::textSecondary);
    note->setWrapping(true);
    entry->addWidget(note);
    column->addLayout(entry);

    // The messages have a layout of their own, so refresh() can empty it without touching the rest
    // of the column.
    messages_ = new QVBoxLayout;
    messages_->setContentsMargins(0, 0, 0, 0);
    messages_->setSpacing(16);
    column->addLayout(messages_);

    column->addWidget(new V7Hairline);

    auto* link = new QHBoxLayout;
    link->setSpacing(12);
    auto* linkText = new QVBoxLayout;
    linkText->setSpacing(2);
    linkText->addWidget(new KavrelLabel(copy.text("mac.team_invite_link_title"), KavrelTextStyle::body,
                                        KavrelColor::textPrimary));
    auto* linkBody = new KavrelLabel(copy.text("mac.team_invite_link_body"), KavrelTextStyle::caption,
                                     KavrelColor::textSecondary);
    linkBody->setWrapping(true);
    linkText->addWidget(linkBody);
    link->addLayout(linkText, 1);
    copy_ = new KavrelButton(copy.text("mac.team_copy_link"), SecondaryButtonStyle{});
    copy_->setObjectName(QStringLiteral("inviteCopyLinkButton"));
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyLink(); });
    link->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addLayout(link);

    // Created without a parent and added to no layout here: makeHost() passes it to the dialog,
    // and until then the sheet has to delete it itself.
    closeButton_ = new KavrelButton(copy.text("mac.close"), {KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
    closeButton_->setObjectName(QStringLiteral("inviteCloseButton"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });

    // With email_ still empty, this first call leaves the invite button disabled.
    refresh();
}

InviteSheet::~InviteSheet() {
    // The close action belongs to the card of the host; a sheet never put in one still owns it.
    if (!host_) delete closeButton_;
}

// A second call returns the existing dialog and ignores its `parent`. Dismissing the dialog runs
// the same close_ action as the close button.
KavrelModalHost* InviteSheet::makeHost(QWidget* parent) {
    if (host_) return host_;
    KavrelModalHost::Options options;
    options.title = copy("mac.invite_title");
    options.maxWidth = 440;
    host_ = new KavrelModalHost(
        options,
        [this] {
            if (close_) close_();
        },
        this, {closeButton_}, parent);
    return host_;
}

void InviteSheet::refresh() {
    // A field of only spaces still enables the button: the validator explains it.
    invite_->setEnabled(!email_.isEmpty() && !inviting_);

    // The messages are rebuilt from the state each time; without clearing first, every keystroke
    // would add another copy.
    LayoutContent::clear(messages_);
    const auto& copy = KavrelCopy::shared();
    if (errorText_) {
        auto* error = new InlineMessage(InlineMessage::Variant::error, copy.text("common.toast_error_title"), *errorText_);
        error->setObjectName(QStringLiteral("inviteErrorMessage"));
        messages_->addWidget(error);
    }
    if (invited_) {
        auto* sent = new InlineMessage(InlineMessage::Variant::success, copy.text("mac.team_invite_sent"));
        sent->setObjectName(QStringLiteral("inviteSentMessage"));
        messages_->addWidget(sent);
    }
}

void InviteSheet::invite() {
    // One invitation at a time: a second press or Return while one runs sends nothing.
    if (inviting_) return;
    // The previous result goes before validation, so an old success message cannot stand next to a
    // new error.
    errorText_.reset();
    invited_ = false;
    if (!EmailValidator::isValid(email_.toStdString())) {
        errorText_ = copy("mac.invite_email_invalid");
        refresh();
        return;
    }
    // Set before refresh(), which reads it to disable the button for the time of the request.
    inviting_ = true;
    refresh();
    // The address and role are copied because the field stays editable while the request runs, and
    // the work must not read the sheet's members.
    const std::string address = email_.toStdString();
    const OrgRole role = role_;
    // Shared by the work and the completion below; still empty at the end means the invitation
    // succeeded.
    auto failure = std::make_shared<std::optional<TeamFailure>>();
    // An invitation still on its way when the sheet closes completes, and the presenter still
    // hears of it.
    QPointer<InviteSheet> self(this);
    // The context is the application object, not the sheet, since the completion has to run even
    // when the sheet is gone. The captured copy of team_ keeps the service alive for the same
    // time.
    BackgroundCall::start(
        QCoreApplication::instance(),
        [team = team_, address, role, failure] {
            if (auto sent = team->invite(address, role); !sent) *failure = sent.error();
        },
        [self, failure, onInvited = onInvited_] {
            // `self` turns null when the sheet is destroyed, so only the sheet's own update is
            // skipped then. The callback was copied into the lambda and does not need the sheet.
            if (self) self->finishInvite(*failure);
            if (!*failure && onInvited) onInvited();
        });
}

// Ends the attempt that invite() began. After a failure the address stays in the field to be
// corrected and sent again; after a success the field is emptied for the next one.
void InviteSheet::finishInvite(const std::optional<TeamFailure>& failure) {
    inviting_ = false;
    if (failure) {
        errorText_ = inviteFailureText(*failure);
        refresh();
        return;
    }
    invited_ = true;
    // Emptying the field can already run the textChanged handler, which refreshes too. Clearing
    // email_ and refreshing explicitly keeps the state right without relying on that signal.
    field_->setText(QString());
    email_.clear();
    refresh();
}

void InviteSheet::copyLink() {
    // The sheet itself is the context here, unlike in invite(), because the completion works on
    // its members. A failure is reduced to an empty optional, so its reason is not passed on.
    BackgroundCall::start<std::optional<std::string>>(
        this,
        [team = team_]() -> std::optional<std::string> {
            auto link = team->inviteLink();
            if (!link) return std::nullopt;
            return *link;
        },
        [this](std::optional<std::string> link) {
            // A link that cannot be had leaves the clipboard and the button as they were.
            if (!link) return;
            QGuiApplication::clipboard()->clear();
            QGuiApplication::clipboard()->setText(QString::fromStdString(*link));
            // Nothing sets this back, so the button keeps its "copied" text for as long as the
            // sheet lives; pressing it again fetches the link anew.
            linkCopied_ = true;
            copy_->setText(copy("mac.invite_copied"));
        });
}

}  // namespace kavrel
