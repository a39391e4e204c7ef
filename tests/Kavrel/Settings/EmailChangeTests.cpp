/*
 * Drives the change of an account's e-mail address, first through the dialog alone and then
 * through the whole profile page. The dialog tests attach a view model to a scripted service, fill
 * the fields and submit; that ends either in an error text or in a recorded request and a call of
 * the close callback. The page test runs over the mock backend and carries on after the send, with
 * the pending banner, its countdown, a resend, a cancel and the confirmation. Sending is
 * asynchronous, so outcomes are waited for before they are compared, and time on the page moves
 * when the test drives the clock.
 */
#include "tests/Kavrel/Settings/SettingsFakes.hpp"
#include "tests/Kavrel/Settings/SettingsFixture.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"
#include "Kavrel/Features/Settings/ChangeEmailModal.hpp"
#include "Kavrel/Features/Settings/EmailChangePendingBanner.hpp"
#include "Kavrel/Features/Settings/EmailChangeViewModel.hpp"
#include "Kavrel/Features/Settings/ProfileSettingsView.hpp"
#include "Kavrel/Features/Settings/SettingsLinkButton.hpp"
#include "KavrelCore/Account/EmailChangeController.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockEmailChangeService.hpp"

namespace kavrel::test {
namespace {

// Returns a reference to one buffer per thread, which the next call overwrites. Compare or copy
// the result before calling again: two calls inside one comparison would compare the buffer with
// itself.
const QString& text(const char* key) {
    static thread_local QString value;
    value = KavrelCopy::shared().text(key);
    return value;
}

/// The change dialog over a scripted backend, for a password account unless a provider is given.
class ChangeDialog : public SettingsScreens {
protected:
    // Initialised while the fixture is being constructed, so the base fixture must already have
    // made the harness in its own constructor; making it in SetUp would be too late for this line.
    std::shared_ptr<ScriptedEmailChangeService> service =
        std::make_shared<ScriptedEmailChangeService>(harness->env().clock());
    // Null until open() has run.
    EmailChangeViewModel* viewModel = nullptr;
    // Counts calls of the dialog's close callback. The tests read 1 as a send that was accepted
    // and 0 as a dialog that stayed open.
    int closes = 0;

    // Without a provider the account is a password account; a provider name makes it one that
    // signs in through the browser. The view model is attached to the service before the dialog is
    // built on it, so the dialog never meets a view model without a service.
    ChangeEmailModal* open(std::optional<QString> provider = std::nullopt) {
        viewModel = new EmailChangeViewModel(window.get());
        viewModel->attach(service, harness->env().clock(), {});
        // The callback only counts. The dialog itself stays in the window after a successful send,
        // so its widgets can still be inspected.
        auto* modal = new ChangeEmailModal(*viewModel, QStringLiteral("anna@example.com"), std::move(provider),
                                           [this] { ++closes; });
        show(modal);
        // No modal host is involved here, so the test puts the dialog's two buttons in the window
        // itself, where they can be clicked.
        window->layout()->addWidget(modal->submitButton());
        window->layout()->addWidget(modal->cancelButton());
        return modal;
    }

    // setText replaces what was there, so one dialog can be refilled for case after case; typed
    // keys would be added to the previous text.
    static void fill(ChangeEmailModal* modal, const QString& email, const QString& password) {
        modal->emailField()->lineEdit()->setText(email);
        modal->passwordField()->lineEdit()->setText(password);
    }
};

// Each rejected input must keep the button disabled, name its own error and send nothing.
TEST_F(ChangeDialog, TheDialogChecksTheAddressAndPasswordBeforeSending) {
    auto* modal = open();
    struct Case {
        QString email;
        QString password;
        bool canSubmit;
        const char* errorKey;
    };
    for (const Case& c : {Case{QStringLiteral("not-an-address"), QStringLiteral("pw"), false,
                               "account.email_change.error.invalid_email"},
                          Case{QStringLiteral("a@b.c"), QStringLiteral("pw"), false,
                               "account.email_change.error.invalid_email"},
                          Case{QStringLiteral("one@example.com, two@example.com"), QStringLiteral("pw"), false,
                               "account.email_change.error.invalid_email"},
                          Case{QStringLiteral(" ANNA@Example.com "), QStringLiteral("pw"), false,
                               "account.email_change.error.same_email"},
                          Case{QStringLiteral("new@example.com"), QStringLiteral(" \t "), false,
                               "account.email_change.error.password_required"},
                          Case{QStringLiteral("new@example.com"), QString(), false,
                               "account.email_change.error.password_required"}}) {
        fill(modal, c.email, c.password);
        EXPECT_EQ(modal->canSubmit(), c.canSubmit) << c.email.toStdString();
        EXPECT_FALSE(modal->submitButton()->isEnabled()) << c.email.toStdString();
        // Called directly because a disabled button ignores clicks. This also shows that submit()
        // does its own check and does not lean on the button's state.
        modal->submit();
        EXPECT_EQ(modal->errorText(), text(c.errorKey)) << c.email.toStdString();
    }
    // Background work is finished first; otherwise a request still on its way would be missed and
    // the empty list would prove nothing.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_TRUE(service->sent().empty());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("email-change-error"));
}

TEST_F(ChangeDialog, TheAddressThatPassedTheCheckIsTheOneSent) {
    auto* modal = open();
    fill(modal, QStringLiteral("  Nieuw.Adres@Example.COM \n"), QStringLiteral("geheim"));
    ASSERT_TRUE(modal->canSubmit());
    // Return in the password field submits just as the button does.
    QTest::keyClick(modal->passwordField()->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(closes, 1);
    ASSERT_EQ(service->sent().size(), 1u);
    EXPECT_EQ(service->sent()[0].email, "nieuw.adres@example.com");
    EXPECT_EQ(service->sent()[0].password, std::optional<std::string>("geheim"));
}

TEST_F(ChangeDialog, WhileSendingTheDialogCannotBeLeftOrSentTwice) {
    // Closed before the click, so the send hangs and the busy state can be examined. With the gate
    // open the send could be over before the first check.
    service->gate.close();
    auto* modal = open();
    fill(modal, QStringLiteral("new@example.com"), QStringLiteral("pw"));
    QTest::mouseClick(modal->submitButton(), Qt::LeftButton);
    EXPECT_TRUE(modal->isBusy());
    EXPECT_EQ(modal->submitButton()->text(), QStringLiteral("Versturen…"));
    EXPECT_FALSE(modal->submitButton()->isEnabled());
    EXPECT_FALSE(modal->cancelButton()->isEnabled());
    // The keyboard is a second way to submit that the disabled button does not block, so the busy
    // state itself has to stop it.
    QTest::keyClick(modal->passwordField()->lineEdit(), Qt::Key_Return);
    service->gate.open();
    QTRY_COMPARE(closes, 1);
    // A second send might arrive after the dialog has closed, so the work is finished before the
    // requests are counted.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_EQ(service->sent().size(), 1u);
}

TEST_F(ChangeDialog, ABrowserAccountNeedsNoPasswordUntilTheBackendAsksForOne) {
    auto* modal = open(QStringLiteral("Google"));
    EXPECT_FALSE(modal->needsPassword());
    // isHidden tells whether the block itself was hidden, whereas isVisible would also depend on
    // its parents being shown.
    EXPECT_TRUE(modal->findChild<QWidget*>(QStringLiteral("passwordBlock"))->isHidden());
    fill(modal, QStringLiteral("new@example.com"), QString());
    EXPECT_TRUE(modal->canSubmit());

    // The backend turns this send down and asks for the password. The dialog has to stay open,
    // reveal the password block and block submitting until something is typed there.
    service->failNextSend(EmailChangeErrorCode::reauthPassword);
    QTest::mouseClick(modal->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(!modal->isBusy());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(modal->errorText(), text("account.email_change.error.password_required"));
    EXPECT_TRUE(modal->needsPassword());
    EXPECT_FALSE(modal->findChild<QWidget*>(QStringLiteral("passwordBlock"))->isHidden());
    EXPECT_FALSE(modal->canSubmit());
    EXPECT_EQ(modal->emailField()->text(), QStringLiteral("new@example.com")) << "the typed values stay";
    modal->passwordField()->lineEdit()->setText(QStringLiteral("pw"));
    EXPECT_TRUE(modal->canSubmit());
    // The refused attempt is the one request recorded so far, and it carried no password at all
    // rather than an empty string.
    ASSERT_EQ(service->sent().size(), 1u);
    EXPECT_EQ(service->sent()[0].password, std::nullopt);
}

TEST_F(ChangeDialog, TheViewModelsEdgeCases) {
    open();
    harness->settle(30);
    const auto controller = viewModel->controller();
    viewModel->attach(service, harness->env().clock(), {});
    EXPECT_EQ(viewModel->controller(), controller) << "a second attach makes no second controller";

    // Nothing pending and nothing asked: a resend does nothing and is no failure.
    bool answered = false;
    viewModel->resend(std::nullopt, [&](EmailChangeViewModel::Result result) {
        answered = true;
        EXPECT_TRUE(result.has_value());
    });
    // The answer must have come before resend() returned, since nothing is waited for here.
    EXPECT_TRUE(answered);
    EXPECT_TRUE(service->sent().empty());
    EXPECT_EQ(viewModel->cooldownRemaining(), 0);
    EXPECT_FALSE(viewModel->isTimerRunning());
}

// The whole change on the profile page, over the mock backend on the driven clock.
TEST_F(SettingsScreens, AnAddressChangeFromRequestToResendCancelAndConfirmation) {
    ASSERT_TRUE(harness->signInDemo());
    // The environment hands out the service by its interface; the mock type is needed further down
    // to script the confirmation.
    auto mock = std::dynamic_pointer_cast<MockEmailChangeService>(harness->env().emailChangeService());
    ASSERT_NE(mock, nullptr);
    auto* page = show(new ProfileSettingsView(model(), *router, nullptr));
    auto& changes = page->emailChange();
    QTRY_VERIFY(changes.isAttached());

    // Makes a request the way a user does and returns once the dialog has closed and the banner is
    // up, so the steps after it can rely on the banner.
    auto request = [&](const QString& address) {
        // The button is absent while a change is pending, so the second request has to wait for it
        // to come back after the cancel.
        QTRY_VERIFY(find("changeEmailButton") != nullptr);
        QTest::mouseClick(find("changeEmailButton"), Qt::LeftButton);
        QTRY_VERIFY(find<ChangeEmailModal>("changeEmailModal") != nullptr);
        auto* modal = find<ChangeEmailModal>("changeEmailModal");
        QTest::keyClicks(modal->emailField()->lineEdit(), address);
        QTest::keyClicks(modal->passwordField()->lineEdit(), QStringLiteral("geheim"));
        QTest::mouseClick(modal->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!router->active().has_value());
        QTRY_VERIFY(find<EmailChangePendingBanner>("emailChangePendingBanner") != nullptr);
    };
    request(QStringLiteral("Nieuw@Example.com"));
    auto* banner = find<EmailChangePendingBanner>("emailChangePendingBanner");
    EXPECT_EQ(banner->findChild<KavrelLabel*>(QStringLiteral("pendingEmail"))->text(), QStringLiteral("nieuw@example.com"));
    // While a change is pending the page offers no way to start another.
    EXPECT_EQ(find("changeEmailButton"), nullptr);
    // Right after the send a moment has passed: the countdown shows 59.
    QTRY_COMPARE(changes.cooldownRemaining(), 60);
    ASSERT_TRUE(harness->clock().advance(0.2));
    // Ticked by hand, so the test need not wait for the view model's timer. Of the 60 seconds 59.8
    // are left, and the fraction is dropped: 59.
    changes.tickCooldown();
    EXPECT_EQ(changes.cooldownRemaining(), 59);
    EXPECT_EQ(banner->resendButton()->text(), KavrelCopy::shared().text("mac.email_resend_in", {{u"s", QStringLiteral("59")}}));
    EXPECT_FALSE(banner->resendButton()->isEnabled());
    EXPECT_TRUE(changes.isTimerRunning());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("email-pending"));

    // A minute later the mail may be sent again.
    ASSERT_TRUE(harness->driveUntil([&] { return changes.controller()->resendCooldownRemaining() <= 0; }, 70));
    // The controller's cooldown has run out, but the shown value changes at a tick.
    changes.tickCooldown();
    EXPECT_EQ(changes.cooldownRemaining(), 0);
    EXPECT_EQ(banner->resendButton()->text(), text("account.email_change.resend"));
    EXPECT_TRUE(banner->resendButton()->isEnabled());
    QTest::mouseClick(banner->resendButton(), Qt::LeftButton);
    // The resend starts a full new minute and disables the button again.
    QTRY_COMPARE(changes.cooldownRemaining(), 60);
    EXPECT_FALSE(banner->resendButton()->isEnabled());
    EXPECT_TRUE(banner->errorText().isEmpty());

    // Cancel: the banner goes, the timer stops.
    QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(find<EmailChangePendingBanner>("emailChangePendingBanner") == nullptr);
    EXPECT_FALSE(changes.isTimerRunning());
    EXPECT_FALSE(changes.status().pendingEmail.has_value());

    // Confirmed at the next poll: the page shows the new address.
    mock->setAutoConfirmAfterPolls(2);  // the send's own status read, then the first poll
    request(QStringLiteral("bevestigd@example.com"));
    ASSERT_TRUE(harness->driveUntil([&] { return page->shownEmail() == QStringLiteral("bevestigd@example.com"); }, 30));
    // The new address has to reach the shared profile too, not just the label on this page.
    EXPECT_EQ(model().profile()->email, "bevestigd@example.com");
    QTRY_VERIFY(find<EmailChangePendingBanner>("emailChangePendingBanner") == nullptr);
    EXPECT_FALSE(changes.isTimerRunning());
}

}  // namespace
}  // namespace kavrel::test
