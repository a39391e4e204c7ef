/*
 * Runs the e-mail sign-up as a notice page followed by a form in two steps. Both pages are built
 * at once and switched by visibility, so what was typed stays when the user goes back. Step one
 * takes name and address, step two repeats the address and takes the password twice. Each edit and
 * each change of state ends in refresh, which sets visibility, summary, label and button from
 * step_, busy_ and the message texts. Submit checks the entries locally, then calls the model, and
 * finished brings the outcome back to the form.
 */
#include "Kavrel/Features/Onboarding/EmailSignupView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/NumberBox.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <functional>

namespace kavrel {

namespace {

/// Spaces and tabs around the text go; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    // The end index is exclusive. For two spaces, "Jo" and a tab the size is 5; start moves to 2
    // and end to 4, and the two characters from 2 remain. In a text of blanks only, start runs up
    // to end and the result is empty.
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

/// Characters as the user sees them, not UTF-16 units.
std::size_t characterCount(const QString& text) { return UnicodeText::characterCount(text.toStdString()); }

// Gives a field its object name and its accessible label and returns it, so the caller can store
// the field in the same statement.
KavrelLineEdit* nameField(KavrelLineEdit* edit, const char* name, const QString& label) {
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(label);
    return edit;
}

/// A block of the form's column that brings its own space above, so hiding it takes that too.
QWidget* spacedBlock(QVBoxLayout*& column, int spaceAbove) {
    // The block has no parent until the caller adds it to a layout. The caller's column is pointed
    // at the new block's layout, so rows added afterwards land in this block and no longer in the
    // one before.
    auto* block = new QWidget;
    column = new QVBoxLayout(block);
    column->setContentsMargins(0, spaceAbove, 0, 0);
    column->setSpacing(0);
    return block;
}

/// Puts the block `make` builds for `text` into `slot`; without a text the slot is emptied and hidden.
void showInSlot(QWidget* slot, const std::optional<QString>& text, const std::function<QWidget*(const QString&)>& make) {
    // The builder is called only when there is a text, so it need not handle a missing one.
    if (!text) {
        LayoutContent::clear(slot->layout());
        slot->hide();
        return;
    }
    LayoutContent::replace(slot, make(*text));
    slot->show();
}

}  // namespace

bool EmailSignupView::emailIsValid(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(email).hasMatch();
}

// Blanks around the name do not count: " J " is one character and fails, "Jo" is two and passes.
bool EmailSignupView::nameIsValid(const QString& name) { return characterCount(trimSpacesAndTabs(name)) >= 2; }

// Returns the key of the first check that fails, or nothing when all pass, so the user sees one
// error at a time. The order is address, password length, password repeat.
std::optional<const char*> EmailSignupView::localCheck(const QString& email, const QString& emailConfirm,
                                                        const QString& password, const QString& passwordConfirm) {
    if (trimSpacesAndTabs(emailConfirm).toLower() != trimSpacesAndTabs(email).toLower())
        return "onboarding.email_signup.error.email_mismatch";
    // Five characters are too few, six are enough. The password is not trimmed, so spaces count
    // here as well.
    if (characterCount(password) < 6) return "onboarding.email_signup.error.weak_password";
    // Unlike the address, the password has to be repeated exactly, case and spaces included.
    if (password != passwordConfirm) return "onboarding.email_signup.error.password_mismatch";
    return std::nullopt;
}

// The weak password key is the one localCheck uses, so the user reads the same words whether this
// form or the sign-up itself refused the password. Failures of other kinds get the generic key.
const char* EmailSignupView::failureKey(const AuthFailure& failure) {
    if (isAuthError(failure, AuthError::Kind::rateLimited)) return "mac.rate_limited";
    if (isAuthError(failure, AuthError::Kind::weakPassword)) return "onboarding.email_signup.error.weak_password";
    if (isAuthError(failure, AuthError::Kind::emailTaken)) return "account.email_change.error.email_in_use";
    return "onboarding.email_signup.error.generic";
}

EmailSignupView::EmailSignupView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("emailSignupView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    notice_ = buildNotice();
    // The form has to be built before refresh, which touches its titles, steps, slots and button
    // without testing for null.
    form_ = buildForm();
    outer->addWidget(notice_);
    outer->addWidget(form_);
    form_->hide();
    refresh();
}

// QWidget deletes the fields after the members of this class are gone but before the connections
// end. Each disconnect removes everything from that field to this view, the Return handlers as
// well as refresh.
EmailSignupView::~EmailSignupView() {
    // The fields wipe and drop their text as they go: no refresh of a screen half gone.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(name_), static_cast<QLineEdit*>(email_),
                            static_cast<QLineEdit*>(emailConfirm_), static_cast<QLineEdit*>(password_->lineEdit()),
                            static_cast<QLineEdit*>(passwordConfirm_->lineEdit())})
        disconnect(edit, nullptr, this, nullptr);
}

OnboardingFrame* EmailSignupView::buildNotice() {
    KavrelCopy& copy = KavrelCopy::shared();
    auto* frame = new OnboardingFrame(400);
    frame->setObjectName(QStringLiteral("signupNotice"));
    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("signupNoticeBackLink"));
    connect(back, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::welcome()); });
    frame->add(back);
    frame->column()->addSpacing(16);
    frame->addFlexibleSpace(24);

    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    frame->add(new KavrelLabel(copy.text("onboarding.sheet.prive.eyebrow"), eyebrow, KavrelColor::textSecondary));
    frame->column()->addSpacing(8);
    frame->add(new V7Title(copy.text("onboarding.welcome.btn.email_alt"), QStringLiteral("."), std::nullopt, 28, true, 20));
    // Builds one numbered row. The number keeps its size while the text takes the rest of the
    // width and wraps.
    const auto point = [&](int number, const char* key) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 12, 0, 12);
        layout->setSpacing(12);
        layout->addWidget(new NumberBox(number), 0, Qt::AlignVCenter);
        auto* text = new KavrelLabel(copy.text(key), KavrelTextStyle::body, KavrelColor::textPrimary);
        text->setWrapping(true);
        layout->addWidget(text, 1);
        return row;
    };
    frame->add(new V7Hairline);
    frame->add(point(1, "onboarding.sheet.prive.t1"));
    frame->add(new V7Hairline);
    frame->add(point(2, "onboarding.sheet.prive.t2"));
    frame->add(new V7Hairline);
    frame->addFlexibleSpace(24);
    auto* proceed = new KavrelButton(copy.text("onboarding.sheet.prive.cta"), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    proceed->setObjectName(QStringLiteral("signupNoticeContinue"));
    // Going on only swaps the pages inside this view; the model's onboarding step stays the same.
    connect(proceed, &QAbstractButton::clicked, this, [this] { showNotice(false); });
    frame->add(proceed);
    auto* alternative = new OnboardingTextButton(copy.text("onboarding.sheet.prive.alt"));
    alternative->setObjectName(QStringLiteral("signupNoticeBack"));
    connect(alternative, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::welcome()); });
    frame->add(alternative, 8);
    return frame;
}

OnboardingFrame* EmailSignupView::buildForm() {
    KavrelCopy& copy = KavrelCopy::shared();
    auto* frame = new OnboardingFrame(400);
    frame->setObjectName(QStringLiteral("signupForm"));
    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("signupBack"));
    // One button goes back one stage: from step two to step one, and from step one to the notice.
    // The error is cleared on both ways, since it spoke of the entries just left, but an info
    // message stays.
    connect(back, &QAbstractButton::clicked, this, [this] {
        setError(std::nullopt);
        if (step_ == 2) setStep(1);
        else showNotice(true);
    });
    frame->add(back);
    frame->column()->addSpacing(16);
    frame->addFlexibleSpace(24);

    stepOneTitle_ = new V7Title(copy.text("mac.signup_title_base"), QStringLiteral("."), std::nullopt, 28, true, 20);
    frame->add(stepOneTitle_);
    stepTwoTitle_ = new V7Title(copy.text("mac.signup_confirm_title"), QStringLiteral("."),
                                copy.text("onboarding.email_signup.step2.subtitle"), 28, true, 20);
    frame->add(stepTwoTitle_);

    // Step one: name and address.
    QVBoxLayout* column = nullptr;
    stepOne_ = spacedBlock(column, 0);
    auto* name = new KavrelTextField(copy.text("onboarding.email_signup.input.name"));
    name_ = nameField(name->lineEdit(), "signupName", copy.text("onboarding.email_signup.input.name"));
    column->addWidget(name);
    column->addSpacing(12);
    auto* email = new KavrelTextField(copy.text("auth.email_label"));
    email_ = nameField(email->lineEdit(), "signupEmail", copy.text("auth.email_label"));
    // Return works like the main button here. Advance checks the entries itself, so an invalid
    // address simply keeps the user in step one.
    connect(email_, &QLineEdit::returnPressed, this, [this] { advance(); });
    column->addWidget(email);
    frame->add(stepOne_);

    // Step two: what step one said, the address again and the password twice.
    stepTwo_ = spacedBlock(column, 0);
    auto* summary = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
    summary->setObjectName(QStringLiteral("signupSummary"));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(12, 10, 12, 10);
    summaryRow->setSpacing(8);
    // Both summary labels start empty; refresh copies the name and the address into them from step
    // one.
    summaryName_ = new KavrelLabel(QString(), KavrelTextFormat::inter(13, 600), KavrelColor::textPrimary);
    summaryRow->addWidget(summaryName_);
    summaryRow->addWidget(new KavrelLabel(QStringLiteral("·"), KavrelTextStyle::subtext, KavrelColor::textSecondary));
    summaryEmail_ = new KavrelLabel(QString(), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    summaryRow->addWidget(summaryEmail_, 1);
    column->addWidget(summary);
    column->addSpacing(10);
    auto* confirm = new KavrelTextField(copy.text("onboarding.email_signup.input.email_confirm"));
    emailConfirm_ = nameField(confirm->lineEdit(), "signupEmailConfirm", copy.text("onboarding.email_signup.input.email_confirm"));
    column->addWidget(confirm);
    column->addSpacing(12);
    password_ = new PasswordField(copy.text("auth.password_label"), false);
    nameField(password_->lineEdit(), "signupPassword", copy.text("auth.password_label"));
    column->addWidget(password_);
    column->addSpacing(6);
    auto* hint = new KavrelLabel(copy.text("onboarding.email_signup.password_hint"), KavrelTextStyle::caption,
                                 KavrelColor::textSecondary);
    hint->setWrapping(true);
    column->addWidget(hint);
    column->addSpacing(12);
    passwordConfirm_ = new PasswordField(copy.text("auth.confirm_password"), false);
    nameField(passwordConfirm_->lineEdit(), "signupPasswordConfirm", copy.text("auth.confirm_password"));
    // Return in the last field submits. The fields before it in this step have no Return handler.
    connect(passwordConfirm_->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });
    column->addWidget(passwordConfirm_);
    frame->add(stepTwo_);

    // Five fields feed refresh, and the destructor cuts off the same five. A field added to one
    // list has to be added to the other, or a text change during destruction would reach a view
    // half gone.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(name_), static_cast<QLineEdit*>(email_),
                            static_cast<QLineEdit*>(emailConfirm_), static_cast<QLineEdit*>(password_->lineEdit()),
                            static_cast<QLineEdit*>(passwordConfirm_->lineEdit())})
        connect(edit, &QLineEdit::textChanged, this, [this] { refresh(); });

    // The two message slots stand outside the step blocks, so changing the step does not hide
    // them. Each starts with an empty layout, which showInSlot fills.
    errorSlot_ = spacedBlock(column, 8);
    frame->add(errorSlot_);
    infoSlot_ = spacedBlock(column, 8);
    frame->add(infoSlot_);

    main_ = new KavrelButton(QString(), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    main_->setObjectName(QStringLiteral("signupContinue"));
    // The same button serves both steps, so the step is read at the click and not when the
    // connection is made.
    connect(main_, &QAbstractButton::clicked, this, [this] {
        if (step_ == 1) advance();
        else submit();
    });
    frame->add(main_, 20);
    auto* login = new OnboardingTextButton(copy.text("onboarding.welcome.login_link"));
    login->setObjectName(QStringLiteral("signupLogin"));
    connect(login, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::emailLogin()); });
    frame->add(login, 8);
    frame->addFlexibleSpace(24);
    return frame;
}

void EmailSignupView::showNotice(bool notice) {
    // The flag and the two pages have to agree, because a call with the value already held changes
    // nothing.
    if (showNotice_ == notice) return;
    showNotice_ = notice;
    notice_->setVisible(notice);
    form_->setVisible(!notice);
}

void EmailSignupView::setStep(int step) {
    if (step_ == step) return;
    step_ = step;
    // The focus goes along to the new step's first field when it was in the fields that go,
    // or on the main button (off until step two is filled in); left to itself it would fall to
    // the next control, the login link under the form.
    QWidget* leaving = step == 2 ? stepOne_ : stepTwo_;
    QWidget* coming = step == 2 ? stepTwo_ : stepOne_;
    QWidget* focus = QApplication::focusWidget();
    // This must be worked out while the old step is still visible, since hiding it moves the
    // focus. Return in the address field leads to the repeated address; going back with the focus
    // in a password field leads to the name. A focus elsewhere, such as on the back button, is
    // left alone.
    const bool follow = focus && (leaving->isAncestorOf(focus) || focus == main_);
    if (follow) {
        // Shown first, so the field can take the focus before the old one hides.
        coming->setVisible(true);
        (step == 2 ? static_cast<QWidget*>(emailConfirm_) : name_)->setFocus(Qt::OtherFocusReason);
    }
    // This is where the old step is hidden and the button gets its new label, so it has to come
    // after the focus has moved.
    refresh();
}

void EmailSignupView::setError(std::optional<QString> text) {
    // The same text again keeps the block on screen instead of building it anew. An absent text
    // and an empty one differ here: the empty one still shows a block.
    if (errorText_ == text) return;
    errorText_ = std::move(text);
    showInSlot(errorSlot_, errorText_, [](const QString& message) {
        auto* block = new InlineMessage(InlineMessage::Variant::error, KavrelCopy::shared().text("mac.signup_check_details"), message);
        block->setObjectName(QStringLiteral("signupError"));
        return block;
    });
}

void EmailSignupView::setInfo(std::optional<QString> text) {
    if (infoText_ == text) return;
    infoText_ = std::move(text);
    showInSlot(infoSlot_, infoText_, [](const QString& message) {
        auto* banner = new StatusBanner(StatusBanner::Kind::info, KavrelCopy::shared().text("mac.signup_verify_title"), message);
        banner->setObjectName(QStringLiteral("signupInfo"));
        return banner;
    });
}

bool EmailSignupView::stepOneValid() const { return nameIsValid(name_->text()) && emailIsValid(email_->text()); }

void EmailSignupView::refresh() {
    // Everything below is derived anew from the state and the fields, so refresh can be called at
    // any time and any number of times with the same result.
    const bool first = step_ == 1;
    stepOneTitle_->setVisible(first);
    stepOne_->setVisible(first);
    stepTwoTitle_->setVisible(!first);
    stepTwo_->setVisible(!first);
    errorSlot_->setVisible(errorText_.has_value());
    infoSlot_->setVisible(infoText_.has_value());
    summaryName_->setText(name_->text());
    summaryEmail_->setText(email_->text());

    // Busy comes before the step: while a sign-up runs the label is the busy one, whichever step
    // is shown.
    const char* label = busy_ ? "common.busy" : first ? "onboarding.referral.cta" : "onboarding.email_signup.cta";
    main_->setText(KavrelCopy::shared().text(label));
    main_->setAccessibleName(main_->text());
    // In step one the entries must be valid, in step two the three fields need only be filled.
    // Length and repeats are left to localCheck at submit, which can say what is wrong where a
    // disabled button could not.
    bool enabled = !busy_;
    if (first) enabled = enabled && stepOneValid();
    else
        enabled = enabled && !emailConfirm_->text().isEmpty() && !password_->text().isEmpty() &&
                  !passwordConfirm_->text().isEmpty();
    main_->setEnabled(enabled);
}

void EmailSignupView::advance() {
    // The Return key gets here even when the button is disabled, so validity is checked again.
    if (!stepOneValid()) return;
    setError(std::nullopt);
    setStep(2);
}

void EmailSignupView::submit() {
    if (busy_) return;
    // Checked before busy_ is set, so a local error leaves the form ready for correction and
    // nothing is sent. This also catches empty fields, as Return gets here past a disabled button:
    // an empty repeat does not match the address.
    if (const auto failed = localCheck(email_->text(), emailConfirm_->text(), password_->text(), passwordConfirm_->text())) {
        setError(KavrelCopy::shared().text(*failed));
        return;
    }
    busy_ = true;
    setError(std::nullopt);
    // Needed besides setError, which does not touch the button and returns at once if there was no
    // error.
    refresh();
    // The sign-up belongs to the model: leaving the screen does not stop it.
    QPointer<EmailSignupView> self(this);
    // Address and name go out trimmed, the password exactly as typed. The texts are copied into
    // strings here, so later edits do not change the request.
    model_.signUp(trimSpacesAndTabs(email_->text()).toStdString(), password_->text().toStdString(),
                  trimSpacesAndTabs(name_->text()).toStdString(), [self](AppModel::SignUpResult result) {
                      if (!self) return;
                      const KavrelCopy& copy = KavrelCopy::shared();
                      // The result has two layers: the outer one tells failure from success, the
                      // inner one may hold the address to which a confirmation was sent.
                      if (!result) {
                          self->finished(copy.text(failureKey(result.error())), std::nullopt);
                      } else if (const auto& sentTo = *result) {
                          self->finished(std::nullopt, copy.text("mac.signup_verify_body",
                                                                 {{u"email", QString::fromStdString(*sentTo)}}));
                      } else {
                          // Success without an address calls for no message, so this only ends the
                          // busy state; the step is not changed from here.
                          self->finished(std::nullopt, std::nullopt);
                      }
                  });
}

void EmailSignupView::finished(std::optional<QString> error, std::optional<QString> info) {
    busy_ = false;
    // A missing text leaves its slot as it is and does not clear it. The error slot was already
    // emptied by submit.
    if (error) setError(std::move(error));
    if (info) setInfo(std::move(info));
    // Comes last, so that the button sees busy_ cleared and both slots are shown according to the
    // new texts.
    refresh();
}

}  // namespace kavrel
