#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include <QPointer>

class QVBoxLayout;

namespace kavrel {

class EmailChangeViewModel;
class InlineMessage;
class SettingsLinkButton;

/// Shown while a new sign-in address waits for confirmation: the address, a resend button with
/// the cool-down's countdown, a cancel button and the last failure.
class EmailChangePendingBanner final : public KavrelSurface {
    Q_OBJECT
public:
    EmailChangePendingBanner(const QString& pendingEmail, EmailChangeViewModel& viewModel, QWidget* parent = nullptr);

    SettingsLinkButton* resendButton() const { return resend_; }
    SettingsLinkButton* cancelButton() const { return cancel_; }
    /// The failure shown now; empty for none.
    QString errorText() const { return errorText_; }

private:
    void showCooldown();
    void setErrorText(const QString& text);

    QPointer<EmailChangeViewModel> viewModel_;
    SettingsLinkButton* resend_;
    SettingsLinkButton* cancel_;
    QVBoxLayout* errorSlot_;
    InlineMessage* error_ = nullptr;
    QString errorText_;
};

}  // namespace kavrel
