/*
 * Builds the account-link screen once, for the way the existing account signs in, and then keeps
 * it current through refresh. The constructor sorts the existing provider into one of three kinds,
 * and that kind decides the explanation, whether a password field is made and whether there is a
 * main button. A password goes through linkWithPassword to the controller, while a browser sign-in
 * is started there and reports back through the controller's changed signal. Both paths end in
 * refresh, which derives the button and the error banner from busy_, localError_ and the
 * controller's state.
 */
#include "Kavrel/Features/Onboarding/AccountLinkView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/OAuthController.hpp"

#include <QVBoxLayout>

namespace kavrel {

AccountLinkView::Existing AccountLinkView::existingKind(const QString& provider) {
    // The controller's own list of providers is asked first, with the name as given. Only the two
    // password names are compared in lower case, so "Email" becomes "email" and counts as a
    // password account. Any other name, an empty one included, is unsupported.
    if (OAuthController::oauthProvider(provider)) return Existing::oauth;
    const QString lower = provider.toLower();
    if (lower == QLatin1String("password") || lower == QLatin1String("email")) return Existing::password;
    return Existing::unsupported;
}

AccountLinkView::AccountLinkView(AppModel& model, OAuthController* oauth, AccountLinkRequirement requirement,
                                 QWidget* parent)
    : QWidget(parent), model_(model), oauth_(oauth), requirement_(std::move(requirement)) {
    setObjectName(QStringLiteral("accountLinkView"));
    KavrelCopy& copy = KavrelCopy::shared();
    const QString existingProvider = QString::fromStdString(requirement_.existingProvider);
    existing_ = existingKind(existingProvider);
    existingName_ = OAuthController::displayName(existingProvider);
    // The new way of signing in may be unknown; a general phrase then stands in for its name in
    // the texts below.
    newName_ = requirement_.newProvider ? OAuthController::displayName(QString::fromStdString(*requirement_.newProvider))
                                        : copy.text("mac.link_new_method");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new OnboardingFrame(400);
    outer->addWidget(frame);

    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("linkBack"));
    connect(back, &QAbstractButton::clicked, this, [this] { cancel(); });
    frame->add(back);
    frame->column()->addSpacing(16);
    frame->addFlexibleSpace(24);
    frame->add(new V7Title(copy.text("mac.link_title"), QStringLiteral("."), std::nullopt, 28, false, 20), 0, 0);

    QString explanation;
    switch (existing_) {
    case Existing::oauth:
        explanation = copy.text("mac.link_body", {{u"email", QString::fromStdString(requirement_.email)},
                                                  {u"existing", existingName_},
                                                  {u"new", newName_}});
        break;
    case Existing::password:
        explanation = copy.text("mac.link_adding", {{u"new", newName_}});
        break;
    case Existing::unsupported:
        explanation = copy.text("mac.link_unsupported", {{u"provider", existingName_}});
        break;
    }
    auto* body = new KavrelLabel(explanation, KavrelTextStyle::body, KavrelColor::textSecondary);
    body->setObjectName(QStringLiteral("linkExplanation"));
    body->setWrapping(true);
    frame->add(body, 0, 1);

    // Only this kind gets a password field. For the other two password_ stays null, so the code
    // that uses it elsewhere checks it first.
    if (existing_ == Existing::password) {
        auto* email = new KavrelTextField(copy.text("auth.email_label"));
        email->setObjectName(QStringLiteral("linkEmail"));
        email->setText(QString::fromStdString(requirement_.email));
        email->lineEdit()->setObjectName(QStringLiteral("linkEmailEdit"));
        email->lineEdit()->setAccessibleName(copy.text("auth.email_label"));
        // The address is shown for recognition only: it cannot be edited, and linkWithPassword
        // passes on the password alone.
        email->setEnabled(false);
        frame->add(email, 16, 2);
        password_ = new PasswordField(copy.text("account.email_change.password_label"), true);
        password_->setObjectName(QStringLiteral("linkPassword"));
        password_->lineEdit()->setObjectName(QStringLiteral("linkPasswordEdit"));
        frame->add(password_, 10, 2);
        auto* hint = new KavrelLabel(copy.text("mac.password_hint_kavrey"), KavrelTextStyle::caption,
                                     KavrelColor::textSecondary);
        hint->setWrapping(true);
        frame->add(hint, 10, 2);
        connect(password_->lineEdit(), &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(password_->lineEdit(), &QLineEdit::returnPressed, this, [this] { linkWithPassword(); });
    }

    // The slot has to exist before the refresh at the end of the constructor, which shows or hides
    // it. Its top margin of 12 belongs to the slot, so the gap goes when the slot is hidden.
    errorSlot_ = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorSlot_);
    errorColumn->setContentsMargins(0, 12, 0, 0);
    frame->add(errorSlot_);
    frame->addFlexibleSpace(24);

    // An unsupported account leaves main_ null, and refresh then skips the button. Going back is
    // the only action left on the screen.
    if (existing_ != Existing::unsupported) {
        main_ = new KavrelButton(QString(), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
        main_->setObjectName(QStringLiteral("linkMain"));
        connect(main_, &QAbstractButton::clicked, this, [this] {
            if (existing_ == Existing::password) {
                linkWithPassword();
                return;
            }
            // An error from an earlier try is dropped before the new one starts, as it would
            // otherwise hide what the controller reports.
            localError_.reset();
            if (oauth_) oauth_->startLinkOAuth();
            refresh();
        });
        frame->add(main_, 0, 3);
    }
    auto* giveUp = new KavrelButton(copy.text("onboarding.forgot_password.cta_back"), V7GhostButtonStyle{});
    giveUp->setObjectName(QStringLiteral("linkCancel"));
    giveUp->setAccessibleName(copy.text("onboarding.forgot_password.cta_back"));
    connect(giveUp, &QAbstractButton::clicked, this, [this] { cancel(); });
    frame->add(giveUp, 4, 3);

    if (oauth_) connect(oauth_, &OAuthController::changed, this, [this] { refresh(); });
    refresh();
}

// QWidget deletes the child widgets after this body has run and the members are gone, yet before
// QObject drops the connections. Without the disconnect a text change in the dying field would
// still call refresh.
AccountLinkView::~AccountLinkView() {
    // The password field wipes and drops its text as it goes: no refresh of a screen half gone.
    if (password_) disconnect(password_->lineEdit(), nullptr, this, nullptr);
}

void AccountLinkView::linkWithPassword() {
    // The Return key gets here without passing the button, so its conditions are checked again:
    // nothing starts while a request runs or with an empty password.
    if (busy_ || !password_ || password_->text().isEmpty()) return;
    busy_ = true;
    localError_.reset();
    refresh();
    if (!oauth_) return;
    // The answer can come after the user has left the screen; the guarded pointer is then null and
    // the answer is dropped.
    QPointer<AccountLinkView> self(this);
    oauth_->linkWithPassword(password_->text(), [self](std::optional<QString> error) {
        if (!self) return;
        // No error means success, and assigning it clears the old text. Leaving the screen is not
        // done here.
        self->localError_ = std::move(error);
        self->busy_ = false;
        self->refresh();
    });
}

void AccountLinkView::cancel() {
    if (oauth_) oauth_->clearPendingLink();
    model_.setOnboardingStep(OnboardingStep::welcome());
}

void AccountLinkView::refresh() {
    KavrelCopy& copy = KavrelCopy::shared();
    if (main_) {
        QString label;
        bool enabled = true;
        if (existing_ == Existing::oauth) {
            label = copy.text("mac.link_continue_with", {{u"name", existingName_}});
            enabled = !(oauth_ && oauth_->isAuthInProgress());
        } else {
            label = busy_ ? copy.text("common.busy") : copy.text("mac.link_cta", {{u"new", newName_}});
            enabled = !busy_ && password_ && !password_->text().isEmpty();
        }
        main_->setText(label);
        main_->setAccessibleName(label);
        main_->setEnabled(enabled);
    }

    // The error of the password attempt wins over the controller's pending one, which shows only
    // while localError_ is empty.
    const std::optional<QString> error = localError_ ? localError_ : (oauth_ ? oauth_->pendingLinkError() : std::nullopt);
    const QString shown = error.value_or(QString());
    // Refresh runs at each change of the password, so a banner that already says the same is kept.
    // The test of error matters because shown is empty both for no error and for an error without
    // text; only the second may keep its banner.
    if (banner_ && banner_->property("kavrelText").toString() == shown && error) return;
    if (banner_) {
        // deleteLater waits for the event loop, so the old banner is taken out of the layout and
        // hidden now; otherwise it would stand beside its successor until then.
        errorSlot_->layout()->removeWidget(banner_);
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }
    errorSlot_->setVisible(error.has_value());
    if (!error) return;
    banner_ = new StatusBanner(StatusBanner::Kind::error, shown);
    banner_->setObjectName(QStringLiteral("linkError"));
    banner_->setProperty("kavrelText", shown);
    errorSlot_->layout()->addWidget(banner_);
    banner_->show();
}

}  // namespace kavrel
