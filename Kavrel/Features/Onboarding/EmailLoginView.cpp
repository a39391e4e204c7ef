/*
 * Builds the e-mail sign-in form and carries one attempt at a time to the model. Each edit of the
 * two fields goes through refreshButton, which enables the button only when both are filled and no
 * attempt is running. Submit sets the busy state, clears the last error and hands the texts to the
 * model; the callback shows a failure, if there was one, and ends the busy state. The two browser
 * sign-ins work through the OAuth controller and have an error slot of their own.
 */
#include "Kavrel/Features/Onboarding/EmailLoginView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelFirstFocus.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Onboarding/OAuthErrorSlot.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"
#include "Kavrel/Features/Onboarding/ProviderButton.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace kavrel {

// Turns a failure into a text key, not a text; submit looks the key up when it shows the error.
// Any failure that is not one of the three kinds tested gets the generic key, so the result is
// never null.
const char* EmailLoginView::failureKey(const AuthFailure& failure) {
    if (isAuthError(failure, AuthError::Kind::invalidCredentials)) return "auth.error_invalid_credentials";
    if (isAuthError(failure, AuthError::Kind::rateLimited)) return "mac.rate_limited";
    // Telling an unconfirmed address apart lets the user go and confirm it instead of
    // doubting the password.
    if (isAuthError(failure, AuthError::Kind::emailNotVerified)) return "onboarding.email_login.error.email_not_verified";
    return "onboarding.email_login.error.generic";
}

EmailLoginView::EmailLoginView(AppModel& model, OAuthController* oauth, QWidget* parent)
    : QWidget(parent), model_(model), frame_(new OnboardingFrame(400)) {
    setObjectName(QStringLiteral("emailLoginView"));
    KavrelCopy& copy = KavrelCopy::shared();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame_);

    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("loginBack"));
    connect(back, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::welcome()); });
    frame_->add(back);
    frame_->column()->addSpacing(16);

    auto* title = new KavrelLabel(QString(), KavrelTextStyle::titleL, KavrelColor::textPrimary);
    // The title is set as two runs because its full stop has a different colour from the words.
    title->setRuns({{copy.text("mac.login_title_base"), KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    title->setWrapping(true);
    frame_->add(title, 0, 0);
    auto* subtitle = new KavrelLabel(copy.text("onboarding.email_login.subtitle"), KavrelTextStyle::body, KavrelColor::textSecondary);
    subtitle->setWrapping(true);
    frame_->add(subtitle, 8, 1);
    frame_->column()->addSpacing(24);

    email_ = new KavrelTextField(copy.text("auth.email_label"));
    email_->setObjectName(QStringLiteral("loginEmail"));
    email_->lineEdit()->setObjectName(QStringLiteral("loginEmailEdit"));
    email_->lineEdit()->setAccessibleName(copy.text("auth.email_label"));
    frame_->add(email_, 0, 2);
    password_ = new PasswordField(copy.text("auth.password_label"), true);
    password_->setObjectName(QStringLiteral("loginPassword"));
    password_->lineEdit()->setObjectName(QStringLiteral("loginPasswordEdit"));
    frame_->add(password_, 12, 2);
    // Both fields report each change, as either one can make the form complete or incomplete.
    connect(email_->lineEdit(), &QLineEdit::textChanged, this, [this] { refreshButton(); });
    connect(password_->lineEdit(), &QLineEdit::textChanged, this, [this] { refreshButton(); });
    // Return does not pass through the button, so the form is checked here; submit itself looks
    // only at busy_.
    connect(password_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (formValid()) submit();
    });

    errorSlot_ = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorSlot_);
    errorColumn->setContentsMargins(0, 12, 0, 0);
    // Hidden until setError has a text, so that its top margin of 12 leaves no gap in an untouched
    // form.
    errorSlot_->hide();
    frame_->add(errorSlot_);

    submitButton_ = new KavrelButton(copy.text("auth.heading_login"), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    submitButton_->setObjectName(QStringLiteral("loginSubmit"));
    connect(submitButton_, &QAbstractButton::clicked, this, [this] { submit(); });
    frame_->add(submitButton_, 20, 3);

    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    frame_->add(new KavrelLabel(copy.text("mac.login_or_provider"), eyebrow, KavrelColor::textSecondary), 24, 4);
    frame_->column()->addSpacing(10);

    auto* providers = new QWidget;
    auto* providerRow = new QHBoxLayout(providers);
    providerRow->setContentsMargins(0, 0, 0, 0);
    providerRow->setSpacing(10);
    const auto& cache = model.env().prepareCache();
    // Side by side, the two share the row equally.
    providerRow->addWidget(ProviderButton::forSignIn(OAuthProvider::microsoft, oauth, cache), 1);
    providerRow->addWidget(ProviderButton::forSignIn(OAuthProvider::google, oauth, cache), 1);
    frame_->add(providers, 0, 4);

    // Errors of the browser sign-in appear here, under the provider buttons, and those of the
    // password sign-in in errorSlot_ above the submit button. Neither clears the other from this
    // view.
    frame_->add(new OAuthErrorSlot(oauth), 0, 5);

    auto* noAccount = new OnboardingTextButton(copy.text("mac.login_no_account"));
    noAccount->setObjectName(QStringLiteral("loginNoAccount"));
    connect(noAccount, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::emailSignup()); });
    frame_->add(noAccount, 8, 5);
    frame_->addFlexibleSpace(24);

    // Sets the button's first state. It reads both fields and the button, so it has to follow
    // their creation; with empty fields the button starts disabled.
    refreshButton();
    // The e-mail field has the keyboard: typed at once, the address lands there.
    KavrelFirstFocus::onAppearing(this);
}

// The members are gone by the time QWidget deletes the fields, and the connections still hold at
// that point. A text change would then run refreshButton on a view that no longer exists, so both
// fields are cut off first.
EmailLoginView::~EmailLoginView() {
    // The fields wipe and drop their text as they go: no refresh of a screen half gone.
    disconnect(email_->lineEdit(), nullptr, this, nullptr);
    disconnect(password_->lineEdit(), nullptr, this, nullptr);
}

bool EmailLoginView::formValid() const {
    // Not trimmed: a value of spaces counts as filled in, and is sent as typed.
    return !email_->text().isEmpty() && !password_->text().isEmpty();
}

void EmailLoginView::refreshButton() {
    // The two conditions are independent: filling in a field during an attempt does not enable the
    // button, and the end of an attempt does not enable it if a field has been emptied meanwhile.
    submitButton_->setEnabled(!busy_ && formValid());
    submitButton_->setText(KavrelCopy::shared().text(busy_ ? "common.busy" : "auth.heading_login"));
    // The accessible name follows the visible text, so a screen reader also hears the busy label.
    submitButton_->setAccessibleName(submitButton_->text());
}

// Changes to busy_ go through here so that the button cannot fall out of step with it.
void EmailLoginView::setBusy(bool busy) {
    busy_ = busy;
    refreshButton();
}

void EmailLoginView::setError(std::optional<QString> text) {
    // The old message goes first in either case, so two failures in a row leave one message and
    // not two. Without a text the slot is then hidden and nothing is built.
    LayoutContent::clear(errorSlot_->layout());
    errorSlot_->setVisible(text.has_value());
    if (!text) return;
    auto* message = new InlineMessage(InlineMessage::Variant::error, KavrelCopy::shared().text("mac.login_failed_title"), *text);
    message->setObjectName(QStringLiteral("loginError"));
    errorSlot_->layout()->addWidget(message);
    message->show();
}

void EmailLoginView::submit() {
    // Stops a second request while the first is running, for instance when Return is pressed again
    // in the password field.
    if (busy_) return;
    // Busy is set before the model is called, so the state is right even if the answer comes back
    // within the call.
    setBusy(true);
    setError(std::nullopt);
    // The view may be gone when the answer arrives. The callback holds no plain pointer to it and
    // does nothing in that case.
    QPointer<EmailLoginView> self(this);
    model_.signInWithPassword(email_->text().toStdString(), password_->text().toStdString(),
                              [self](AppModel::SignInResult result) {
                                  if (!self) return;
                                  // Only a failure needs work here: a success shows nothing and
                                  // does not change the step from this view.
                                  if (!result) self->setError(KavrelCopy::shared().text(failureKey(result.error())));
                                  // Runs after success and failure alike, which lets the user try
                                  // again after an error.
                                  self->setBusy(false);
                              });
}

}  // namespace kavrel
