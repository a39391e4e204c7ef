#include "Kavrel/Features/Onboarding/EmailSignupView.hpp"

#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/App/MainThread.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Onboarding/NumberBox.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"
#include "Kavrel/Features/Onboarding/OnboardingTextButton.hpp"
#include "Kavrel/Features/Onboarding/PasswordField.hpp"
#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <thread>

namespace kavrel {

namespace {

/// Spaces and tabs around the text go; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

KavrelLineEdit* wireField(KavrelLineEdit* edit, const QString& value, QString& target, const char* name,
                          const QString& label) {
    edit->setText(value);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(label);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&target](const QString& text) { target = text; });
    return edit;
}

}  // namespace

bool EmailSignupView::emailIsValid(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(email).hasMatch();
}

bool EmailSignupView::nameIsValid(const QString& name) { return graphemeCount(trimSpacesAndTabs(name)) >= 2; }

std::optional<const char*> EmailSignupView::localCheck(const QString& email, const QString& emailConfirm,
                                                        const QString& password, const QString& passwordConfirm) {
    if (trimSpacesAndTabs(emailConfirm).toLower() != trimSpacesAndTabs(email).toLower())
        return "onboarding.email_signup.error.email_mismatch";
    if (password.size() < 6) return "onboarding.email_signup.error.weak_password";
    if (password != passwordConfirm) return "onboarding.email_signup.error.password_mismatch";
    return std::nullopt;
}

const char* EmailSignupView::failureKey(const AuthFailure& failure) {
    if (isAuthError(failure, AuthError::Kind::rateLimited)) return "mac.rate_limited";
    if (isAuthError(failure, AuthError::Kind::weakPassword)) return "onboarding.email_signup.error.weak_password";
    if (isAuthError(failure, AuthError::Kind::emailTaken)) return "account.email_change.error.email_in_use";
    return "onboarding.email_signup.error.generic";
}

EmailSignupView::EmailSignupView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), receiver_(std::make_unique<WeakReceiver>(this)) {
    setObjectName(QStringLiteral("emailSignupView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

EmailSignupView::~EmailSignupView() {
    receiver_->clear();
    password_.fill(QLatin1Char(' '));
    passwordConfirm_.fill(QLatin1Char(' '));
}

void EmailSignupView::showNotice(bool notice) {
    showNotice_ = notice;
    rebuild();
}

void EmailSignupView::setStep(int step) {
    step_ = step;
    rebuild();
}

void EmailSignupView::refreshButton() {
    if (!mainButton_) return;
    bool enabled = !busy_;
    if (!showNotice_) {
        if (step_ == 1) enabled = enabled && nameIsValid(name_) && emailIsValid(email_);
        else enabled = enabled && !emailConfirm_.isEmpty() && !password_.isEmpty() && !passwordConfirm_.isEmpty();
    }
    mainButton_->setEnabled(enabled);
}

void EmailSignupView::advance() {
    if (!(nameIsValid(name_) && emailIsValid(email_))) return;
    errorText_.reset();
    setStep(2);
}

void EmailSignupView::rebuild() {
    KavrelCopy& copy = KavrelCopy::shared();
    if (page_) {
        layout()->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    mainButton_ = nullptr;
    auto* frame = new OnboardingFrame(400);
    page_ = frame;
    layout()->addWidget(frame);
    // Shown at once when built, not when the layout gets round to it.
    const auto showWhenBuilt = qScopeGuard([this, frame] {
        if (isVisible()) frame->show();
    });

    auto* back = new OnboardingBackButton(copy.text("auth.back_from_forgot"));
    back->setObjectName(QStringLiteral("signupBack"));
    frame->add(back);
    frame->column()->addSpacing(16);
    frame->addFlexibleSpace(24);

    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;

    if (showNotice_) {
        connect(back, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::welcome()); });
        frame->add(new KavrelLabel(copy.text("onboarding.sheet.prive.eyebrow"), eyebrow, KavrelColor::textSecondary));
        frame->column()->addSpacing(8);
        frame->add(new V7Title(copy.text("onboarding.welcome.btn.email_alt"), QStringLiteral("."), std::nullopt, 28, true, 20));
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
        mainButton_ = new KavrelButton(copy.text("onboarding.sheet.prive.cta"), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
        mainButton_->setObjectName(QStringLiteral("signupNoticeContinue"));
        connect(mainButton_, &QAbstractButton::clicked, this, [this] { showNotice(false); });
        frame->add(mainButton_);
        auto* alternative = new OnboardingTextButton(copy.text("onboarding.sheet.prive.alt"));
        alternative->setObjectName(QStringLiteral("signupNoticeBack"));
        connect(alternative, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::welcome()); });
        frame->add(alternative, 8);
        refreshButton();
        return;
    }

    connect(back, &QAbstractButton::clicked, this, [this] {
        errorText_.reset();
        if (step_ == 2) setStep(1);
        else showNotice(true);
    });
    if (step_ == 1) {
        frame->add(new V7Title(copy.text("mac.signup_title_base"), QStringLiteral("."), std::nullopt, 28, true, 20));
        auto* name = new KavrelTextField(copy.text("onboarding.email_signup.input.name"));
        wireField(name->lineEdit(), name_, name_, "signupName", copy.text("onboarding.email_signup.input.name"));
        frame->add(name);
        auto* email = new KavrelTextField(copy.text("auth.email_label"));
        wireField(email->lineEdit(), email_, email_, "signupEmail", copy.text("auth.email_label"));
        connect(email->lineEdit(), &QLineEdit::returnPressed, this, [this] { advance(); });
        frame->add(email, 12);
        for (auto* edit : {name->lineEdit(), email->lineEdit()})
            connect(edit, &QLineEdit::textChanged, this, [this] { refreshButton(); });
    } else {
        frame->add(new V7Title(copy.text("mac.signup_confirm_title"), QStringLiteral("."),
                               copy.text("onboarding.email_signup.step2.subtitle"), 28, true, 20));
        auto* summary = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
        auto* summaryRow = new QHBoxLayout(summary);
        summaryRow->setContentsMargins(12, 10, 12, 10);
        summaryRow->setSpacing(8);
        summaryRow->addWidget(new KavrelLabel(name_, KavrelTextFormat::inter(13, 600), KavrelColor::textPrimary));
        summaryRow->addWidget(new KavrelLabel(QStringLiteral("·"), KavrelTextStyle::subtext, KavrelColor::textSecondary));
        summaryRow->addWidget(new KavrelLabel(email_, KavrelTextStyle::subtext, KavrelColor::textSecondary), 1);
        frame->add(summary);
        auto* confirm = new KavrelTextField(copy.text("onboarding.email_signup.input.email_confirm"));
        wireField(confirm->lineEdit(), emailConfirm_, emailConfirm_, "signupEmailConfirm",
                  copy.text("onboarding.email_signup.input.email_confirm"));
        frame->add(confirm, 10);
        auto* password = new PasswordField(copy.text("auth.password_label"), false);
        wireField(password->lineEdit(), password_, password_, "signupPassword", copy.text("auth.password_label"));
        frame->add(password, 12);
        auto* hint = new KavrelLabel(copy.text("onboarding.email_signup.password_hint"), KavrelTextStyle::caption,
                                     KavrelColor::textSecondary);
        hint->setWrapping(true);
        frame->add(hint, 6);
        auto* repeat = new PasswordField(copy.text("auth.confirm_password"), false);
        wireField(repeat->lineEdit(), passwordConfirm_, passwordConfirm_, "signupPasswordConfirm",
                  copy.text("auth.confirm_password"));
        connect(repeat->lineEdit(), &QLineEdit::returnPressed, this, [this] { submit(); });
        frame->add(repeat, 12);
        for (auto* edit : {confirm->lineEdit(), password->lineEdit(), repeat->lineEdit()})
            connect(edit, &QLineEdit::textChanged, this, [this] { refreshButton(); });
    }
    if (errorText_) {
        auto* message = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.signup_check_details"), *errorText_);
        message->setObjectName(QStringLiteral("signupError"));
        frame->add(message, 8);
    }
    if (infoText_) {
        auto* banner = new StatusBanner(StatusBanner::Kind::info, copy.text("mac.signup_verify_title"), *infoText_);
        banner->setObjectName(QStringLiteral("signupInfo"));
        frame->add(banner, 8);
    }
    const char* label = busy_ ? "common.busy" : step_ == 1 ? "onboarding.referral.cta" : "onboarding.email_signup.cta";
    mainButton_ = new KavrelButton(copy.text(label), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    mainButton_->setObjectName(QStringLiteral("signupContinue"));
    connect(mainButton_, &QAbstractButton::clicked, this, [this] {
        if (step_ == 1) advance();
        else submit();
    });
    frame->add(mainButton_, 20);
    auto* login = new OnboardingTextButton(copy.text("onboarding.welcome.login_link"));
    login->setObjectName(QStringLiteral("signupLogin"));
    connect(login, &QAbstractButton::clicked, this, [this] { model_.setOnboardingStep(OnboardingStep::emailLogin()); });
    frame->add(login, 8);
    frame->addFlexibleSpace(24);
    refreshButton();
}

void EmailSignupView::submit() {
    if (busy_) return;
    if (const auto failed = localCheck(email_, emailConfirm_, password_, passwordConfirm_)) {
        errorText_ = KavrelCopy::shared().text(*failed);
        rebuild();
        return;
    }
    busy_ = true;
    errorText_.reset();
    rebuild();

    AppEnvironment& env = model_.env();
    const std::string email = trimSpacesAndTabs(email_).toStdString();
    const std::string name = trimSpacesAndTabs(name_).toStdString();
    const std::string password = password_.toStdString();
    // The sign-up belongs to no screen: leaving the screen does not stop it.
    std::thread([auth = env.authService(), sessions = env.sessionManager(), coordinator = env.coordinator(),
                 receiver = *receiver_, model = WeakReceiver(&model_), email, name, password] {
        auto outcome = auth->signUp(email, password, name);
        if (!outcome) {
            const QString error = KavrelCopy::shared().text(failureKey(outcome.error()));
            receiver.post([receiver, error] {
                if (auto* view = receiver.target<EmailSignupView>()) view->finished(error, std::nullopt);
            });
            return;
        }
        if (const auto* sent = outcome->as<SignUpOutcome::VerificationEmailSent>()) {
            const QString info = KavrelCopy::shared().text("mac.signup_verify_body", {{u"email", QString::fromStdString(sent->email)}});
            receiver.post([receiver, info] {
                if (auto* view = receiver.target<EmailSignupView>()) view->finished(std::nullopt, info);
            });
            return;
        }
        const AuthSession session = outcome->as<SignUpOutcome::Session>()->session;
        sessions->install(session);
        coordinator->sessionDidSignIn();
        model.post([model, receiver, session] {
            if (auto* app = model.target<AppModel>()) {
                // A new account answers the questionnaire.
                if (const auto key = app->userKey("kavrel_questionnaire_pending"))
                    app->env().keyValueStore()->setBool(true, *key);
                app->postSignIn(session, false);
            }
            if (auto* view = receiver.target<EmailSignupView>()) view->finished(std::nullopt, std::nullopt);
        });
    }).detach();
}

void EmailSignupView::finished(std::optional<QString> error, std::optional<QString> info) {
    busy_ = false;
    if (error) errorText_ = error;
    if (info) infoText_ = info;
    rebuild();
}

}  // namespace kavrel
