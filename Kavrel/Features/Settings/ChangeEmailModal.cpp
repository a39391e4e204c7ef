/*
 * Collects a new address and, where needed, the current password, checks them and hands them to
 * the view model, which answers through a callback. The static present builds the dialog together
 * with its modal host when the router calls for it. The controls follow from a little state (the
 * typed texts, busy_ and forcePassword_) through refresh, so a change to that state has to be
 * followed by a refresh. While a request runs, the buttons, the Return key and the host's
 * dismissal are held back.
 */
#include "Kavrel/Features/Settings/ChangeEmailModal.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"
#include "Kavrel/Features/Settings/EmailChangeErrorSlot.hpp"
#include "Kavrel/Features/Settings/EmailChangeErrorText.hpp"
#include "Kavrel/Features/Settings/EmailChangeViewModel.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"

#include <QVBoxLayout>

namespace kavrel {

namespace {

// Strips spaces and tabs at both ends, no other white space. For a tab, a space, "ab" and a space,
// start stops at 2 and end at 4, which leaves "ab". In a text of blanks alone start reaches end,
// and the result is empty.
QString trimmedBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.sliced(start, end - start);
}

// Both sides of the same-address check go through this, so an address that differs only in what
// normalising removes does not count as new.
std::string normalized(const QString& email) { return EmailValidator::normalized(email.toStdString()); }

KavrelLabel* fieldLabel(const QString& text) {
    return new KavrelLabel(text, KavrelTextStyle::caption, KavrelColor::textPrimary);
}

}  // namespace

ChangeEmailModal::ChangeEmailModal(EmailChangeViewModel& viewModel, QString currentEmail,
                                   std::optional<QString> oauthProvider, std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      viewModel_(&viewModel),
      currentEmail_(std::move(currentEmail)),
      oauthProvider_(std::move(oauthProvider)),
      close_(std::move(close)) {
    setObjectName(QStringLiteral("changeEmailModal"));
    const auto& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    if (oauthProvider_) {
        auto* note = new InlineMessage(
            InlineMessage::Variant::neutral, copy.text("mac.email_login_via", {{u"provider", *oauthProvider_}}),
            copy.text("account.email_change.oauth_note", {{u"provider", *oauthProvider_}, {u"email", currentEmail_}}));
        note->setObjectName(QStringLiteral("oauthLoginNote"));
        column->addWidget(note);
    }

    auto* emailBlock = new QVBoxLayout;
    emailBlock->setSpacing(6);
    emailBlock->addWidget(fieldLabel(copy.text("account.email_change.input_label")));
    email_ = new KavrelTextField(copy.text("account.email_change.input_placeholder"));
    email_->setObjectName(QStringLiteral("newEmailField"));
    email_->lineEdit()->setObjectName(QStringLiteral("newEmailEdit"));
    email_->lineEdit()->setAccessibleName(copy.text("account.email_change.input_label"));
    emailBlock->addWidget(email_);
    column->addLayout(emailBlock);

    // One widget around label, field and hint, so refresh can hide or show them together.
    passwordBlock_ = new QWidget;
    passwordBlock_->setObjectName(QStringLiteral("passwordBlock"));
    auto* passwordColumn = new QVBoxLayout(passwordBlock_);
    passwordColumn->setContentsMargins(0, 0, 0, 0);
    passwordColumn->setSpacing(6);
    passwordColumn->addWidget(fieldLabel(copy.text("account.email_change.password_label")));
    password_ = new PasswordField(copy.text("account.email_change.password_placeholder"), false);
    password_->lineEdit()->setObjectName(QStringLiteral("currentPasswordEdit"));
    password_->lineEdit()->setAccessibleName(copy.text("account.email_change.password_label"));
    passwordColumn->addWidget(password_);
    auto* hint = new KavrelLabel(copy.text("account.email_change.password_hint"), KavrelTextStyle::caption,
                                 KavrelColor::textSecondary);
    hint->setWrapping(true);
    passwordColumn->addWidget(hint);
    column->addWidget(passwordBlock_);

    errorSlot_ = new QVBoxLayout;
    errorSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(errorSlot_);

    // Neither button is added to this column: present passes both to the host.
    submit_ = new KavrelButton(copy.text("account.email_change.cta"),
                               KavrelButtonStyle{KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
    submit_->setObjectName(QStringLiteral("submitEmailChange"));
    cancel_ = new OnboardingTextButton(copy.text("auth.back_from_forgot"));
    cancel_->setObjectName(QStringLiteral("cancelEmailChangeModal"));

    connect(submit_, &QAbstractButton::clicked, this, &ChangeEmailModal::submit);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
    // Return does not pass through the button, so its being disabled stops nothing here; the same
    // conditions are tested again.
    auto submitOnReturn = [this] {
        if (canSubmit() && !busy_) submit();
    };
    connect(email_->lineEdit(), &QLineEdit::returnPressed, this, submitOnReturn);
    connect(password_->lineEdit(), &QLineEdit::returnPressed, this, submitOnReturn);
    connect(email_->lineEdit(), &QLineEdit::textChanged, this, &ChangeEmailModal::refresh);
    connect(password_->lineEdit(), &QLineEdit::textChanged, this, &ChangeEmailModal::refresh);
    refresh();
}

void ChangeEmailModal::present(KavrelModalRouter& router, EmailChangeViewModel& viewModel,
                               const QString& currentEmail, const std::optional<QString>& oauthProvider) {
    // The router keeps the builder below and may run it later, so it holds weak pointers to
    // objects it does not own.
    QPointer<KavrelModalRouter> weakRouter(&router);
    QPointer<EmailChangeViewModel> weakModel(&viewModel);
    router.present([weakRouter, weakModel, currentEmail, oauthProvider](QWidget* parent) -> QWidget* {
        auto close = [weakRouter] {
            if (weakRouter) weakRouter->dismiss();
        };
        // The builder has to return a widget, so with the view model gone it gives an empty one.
        if (!weakModel) return new QWidget(parent);
        auto* modal = new ChangeEmailModal(*weakModel, currentEmail, oauthProvider, close);
        const auto& copy = KavrelCopy::shared();
        KavrelModalHost::Options options;
        options.title = copy.text("mac.email_change_title");
        options.description = copy.text("account.email_change.sub");
        options.maxWidth = 408;
        options.dismissible = true;
        QPointer<ChangeEmailModal> weakModal(modal);
        auto* host = new KavrelModalHost(
            options,
            [weakModal, close] {
                // Not while the request is on its way.
                if (weakModal && weakModal->isBusy()) return;
                close();
            },
            modal, {modal->submitButton(), modal->cancelButton()}, parent);
        host->setObjectName(QStringLiteral("changeEmailModalHost"));
        // The host needs the dialog on construction and the dialog needs the host, so the way back
        // is tied here, once both exist.
        modal->setHost(host);
        return host;
    });
}

// The body runs before QWidget deletes the children, while both fields still exist and can be
// disconnected.
ChangeEmailModal::~ChangeEmailModal() {
    // The password field wipes its text as it goes: no refresh of a dialog half gone.
    disconnect(password_->lineEdit(), nullptr, this, nullptr);
    disconnect(email_->lineEdit(), nullptr, this, nullptr);
}

void ChangeEmailModal::setHost(KavrelModalHost* host) {
    host_ = host;
    // Brings the host's dismissibility in line with busy_ from the start.
    refresh();
}

// A browser sign-in account starts without the password block. Once the backend has asked for the
// password, the block stays for the life of this dialog, since nothing sets forcePassword_ back.
bool ChangeEmailModal::needsPassword() const { return !oauthProvider_ || forcePassword_; }

// Makes the same checks as submit but without a message, so it can run on every keystroke. A
// password of blanks alone counts as missing.
bool ChangeEmailModal::canSubmit() const {
    const QString typed = email_->text();
    if (!EmailValidator::isValid(typed.toStdString())) return false;
    if (normalized(typed) == normalized(currentEmail_)) return false;
    return !needsPassword() || !trimmedBlanks(password_->text()).isEmpty();
}

// Repeats the checks of canSubmit because it can be called directly, and because each failure
// needs its own message. The first failure ends the call, in the order format, same address,
// password, and the previous error is cleared before that.
void ChangeEmailModal::submit() {
    if (busy_) return;
    setErrorText({});
    const QString typed = email_->text();
    const auto& copy = KavrelCopy::shared();
    if (!EmailValidator::isValid(typed.toStdString())) {
        setErrorText(copy.text("account.email_change.error.invalid_email"));
        return;
    }
    const std::string address = normalized(typed);
    if (address == normalized(currentEmail_)) {
        setErrorText(copy.text("account.email_change.error.same_email"));
        return;
    }
    const bool passwordNeeded = needsPassword();
    if (passwordNeeded && trimmedBlanks(password_->text()).isEmpty()) {
        setErrorText(copy.text("account.email_change.error.password_required"));
        return;
    }
    if (!viewModel_) return;
    std::optional<std::string> password;
    // Sent exactly as typed: trimming serves only the test for emptiness, so a password with a
    // space at the end keeps it. When no password is needed, none is passed.
    if (passwordNeeded && !password_->text().isEmpty()) password = password_->text().toStdString();
    setBusy(true);
    // The answer can arrive after the dialog has gone; the pointer is null by then and the
    // callback does nothing.
    QPointer<ChangeEmailModal> self(this);
    viewModel_->start(address, password, [self](EmailChangeViewModel::Result result) {
        if (!self) return;
        if (result) {
            // Copied first and called last, because closing may destroy the dialog and close_ with
            // it. Busy is lifted in between, so the host can be dismissed again.
            auto close = self->close_;
            self->setBusy(false);
            if (close) close();
            return;
        }
        const auto code = result.error().code;
        // Either code means the password is wanted, so the block opens even for a browser sign-in
        // account. The flag is set before setErrorText, whose refresh then shows the block.
        if (code == EmailChangeErrorCode::reauthPassword || code == EmailChangeErrorCode::wrongPassword)
            self->forcePassword_ = true;
        self->setErrorText(emailChangeErrorText(code));
        self->setBusy(false);
    });
}

void ChangeEmailModal::setErrorText(const QString& text) {
    errorText_ = text;
    // The message passed in is discarded, so the member must take the returned pointer, which is
    // null for an empty text.
    error_ = replaceEmailChangeError(errorSlot_, error_, text, QStringLiteral("emailChangeError"));
    refresh();
}

void ChangeEmailModal::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

void ChangeEmailModal::refresh() {
    passwordBlock_->setVisible(needsPassword());
    submit_->setText(KavrelCopy::shared().text(busy_ ? "account.email_change.sending" : "account.email_change.cta"));
    submit_->setAccessibleName(submit_->text());
    submit_->setEnabled(!busy_ && canSubmit());
    cancel_->setEnabled(!busy_);
    // No host yet during the constructor's refresh; setHost catches up.
    if (host_) host_->setDismissible(!busy_);
}

}  // namespace kavrel
