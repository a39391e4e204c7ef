#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kavrel {

class EmailChangeViewModel;
class InlineMessage;
class KavrelButton;
class KavrelModalHost;
class KavrelModalRouter;
class KavrelTextField;
class OnboardingTextButton;
class PasswordField;

/// The dialog in which the user asks for a new sign-in address: the new address and, for a
/// password account (or when the backend asks for it), the current password. The address sent
/// is the validated one, trimmed and in lower case.
class ChangeEmailModal final : public QWidget {
    Q_OBJECT
public:
    /// `oauthProvider`: the display name of the browser sign-in provider; none for a password
    /// account. `close` dismisses the dialog.
    ChangeEmailModal(EmailChangeViewModel& viewModel, QString currentEmail, std::optional<QString> oauthProvider,
                     std::function<void()> close, QWidget* parent = nullptr);
    ~ChangeEmailModal() override;

    /// Presents the dialog through `router`; closing it clears the router.
    static void present(KavrelModalRouter& router, EmailChangeViewModel& viewModel, const QString& currentEmail,
                        const std::optional<QString>& oauthProvider);

    bool canSubmit() const;
    void submit();
    bool isBusy() const { return busy_; }
    bool needsPassword() const;
    /// The failure shown now; empty for none.
    QString errorText() const { return errorText_; }

    KavrelTextField* emailField() const { return email_; }
    PasswordField* passwordField() const { return password_; }
    /// The dialog's buttons, for the host's action column.
    KavrelButton* submitButton() const { return submit_; }
    OnboardingTextButton* cancelButton() const { return cancel_; }
    /// The host around the dialog, for its close button.
    void setHost(KavrelModalHost* host);

private:
    void setErrorText(const QString& text);
    void setBusy(bool busy);
    void refresh();

    QPointer<EmailChangeViewModel> viewModel_;
    QString currentEmail_;
    std::optional<QString> oauthProvider_;
    std::function<void()> close_;
    bool forcePassword_ = false;
    bool busy_ = false;
    QString errorText_;

    KavrelTextField* email_;
    QWidget* passwordBlock_;
    PasswordField* password_;
    QVBoxLayout* errorSlot_;
    InlineMessage* error_ = nullptr;
    KavrelButton* submit_;
    OnboardingTextButton* cancel_;
    QPointer<KavrelModalHost> host_;
};

}  // namespace kavrel
