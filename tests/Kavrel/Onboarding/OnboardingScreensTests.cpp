/*
 * Drives the onboarding screens as a user would, with mouse and key events, and checks which
 * screen follows, what it shows and what reaches the model. Pure decisions, such as the routing,
 * the sign-up checks and the choice of error texts, are tested from fixed inputs without a window.
 * The other tests build a ModelHarness first and put a single view or the whole RootView on its
 * model, then find widgets by object name among the visible ones. Results that arrive through the
 * event loop are polled with the QTRY macros. The copy language is shared by the whole process, so
 * tests that switch it set it back to Dutch at their end.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/Features/Onboarding/EmailLoginView.hpp"
#include "Kavrel/Features/Onboarding/EmailSignupView.hpp"
#include "Kavrel/Features/Onboarding/LegalLine.hpp"
#include "Kavrel/Features/Onboarding/OAuthErrorCardView.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Shared/PasswordField.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "Kavrel/Features/Onboarding/WelcomeView.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/ShownText.hpp"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/HangGuard.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kavrel::test {
namespace {

using Screen = RootView::Screen;
using Kind = OnboardingStep::Kind;

// Calls the routing function directly, without a window or a model. Signed out, the steps that
// need an account fall back to the welcome screen; signed in, the steps that lead up to an account
// give the main window.
TEST(RootViewRouting, ChoosesTheScreenFromSignInStateAndStep) {
    struct Row {
        bool signedIn;
        OnboardingStep step;
        std::optional<QString> gallery;
        Screen expected;
    };
    const AccountLinkRequirement link{};
    // The steps appear in pairs where the sign-in state matters: permissions gives its own screen
    // when signed in and welcome when signed out, while accountLink gives its own screen when
    // signed out and the main window when signed in. A gallery name takes precedence over the
    // step.
    const std::vector<Row> rows{
        {false, OnboardingStep::welcome(), std::nullopt, Screen::welcome},
        {false, OnboardingStep::emailLogin(), std::nullopt, Screen::emailLogin},
        {false, OnboardingStep::emailSignup(), std::nullopt, Screen::emailSignup},
        {false, OnboardingStep::accountLink(link), std::nullopt, Screen::accountLink},
        {false, OnboardingStep::referral(), std::nullopt, Screen::welcome},
        {false, OnboardingStep::permissions(), std::nullopt, Screen::welcome},
        {false, OnboardingStep::oauthWaiting(OAuthProvider::google), std::nullopt, Screen::welcome},
        {true, OnboardingStep::welcome(), std::nullopt, Screen::mainWindow},
        {true, OnboardingStep::emailLogin(), std::nullopt, Screen::mainWindow},
        {true, OnboardingStep::accountLink(link), std::nullopt, Screen::mainWindow},
        {true, OnboardingStep::referral(), std::nullopt, Screen::referral},
        {true, OnboardingStep::fit(), std::nullopt, Screen::fit},
        {true, OnboardingStep::ready(), std::nullopt, Screen::ready},
        {true, OnboardingStep::permissions(), std::nullopt, Screen::permissions},
        {true, OnboardingStep::audioTest(), std::nullopt, Screen::audioTest},
        {false, OnboardingStep::audioTest(), std::nullopt, Screen::welcome},
        {true, OnboardingStep::oauthWaiting(OAuthProvider::google), std::nullopt, Screen::mainWindow},
        {false, OnboardingStep::welcome(), QStringLiteral("modal"), Screen::gallery},
        {false, OnboardingStep::welcome(), QStringLiteral("1"), Screen::gallery},
        {false, OnboardingStep::welcome(), QString(), Screen::welcome},
    };
    for (const Row& row : rows) {
        // The step kind is printed as a number, its position in the enum, to identify the row that
        // failed.
        EXPECT_EQ(RootView::screenFor(row.signedIn, row.step, row.gallery), row.expected)
            << "signed in " << row.signedIn << ", step " << int(row.step.kind);
        // What the tray goes by to know whether the window can show the app (its settings).
        if (row.signedIn && !row.gallery) {
            // The step knows nothing of the sign-in state or the gallery, so the two can only be
            // compared for signed-in rows without a gallery. Referral has a screen of its own and
            // must hold the window; oauthWaiting ends in the main window and must not.
            EXPECT_EQ(row.step.holdsSignedInWindow(), row.expected != Screen::mainWindow) << int(row.step.kind);
        }
    }
}

// Follows one root through welcome, sign-in, welcome, sign-in and the main window, to show that
// the screen changes with the model and that a screen shown again is a new one.
TEST(RootViewRouting, FollowsTheModelAndBuildsEachScreenFresh) {
    ModelHarness harness;
    int mainWindows = 0;
    // The root gets its main window from this function, so the test can put a plain widget in its
    // place and count how often one is asked for.
    RootView root(harness.model(), nullptr, [&](AppModel&) {
        ++mainWindows;
        auto* main = new QWidget;
        main->setObjectName(QStringLiteral("mainWindowStandIn"));
        return main;
    });
    root.resize(980, 660);
    root.show();
    ASSERT_EQ(root.screen(), Screen::welcome);

    QTest::mouseClick(findVisible<OnboardingTextButton>(root, "welcomeEmailLogin"), Qt::LeftButton);
    EXPECT_EQ(root.screen(), Screen::emailLogin);
    auto* email = findVisible<KavrelLineEdit>(root, "loginEmailEdit");
    ASSERT_NE(email, nullptr);
    // Text that must be gone later: it is what tells a rebuilt sign-in screen from one that was
    // only hidden.
    QTest::keyClicks(email, QStringLiteral("typed@example.com"));

    // Back to the welcome screen and in again: the sign-in screen starts empty.
    QTest::mouseClick(findVisible<QAbstractButton>(root, "loginBack"), Qt::LeftButton);
    EXPECT_EQ(root.screen(), Screen::welcome);
    QTest::mouseClick(findVisible<OnboardingTextButton>(root, "welcomeEmailLogin"), Qt::LeftButton);
    // The first lookup guards the second, which is dereferenced: while no such field is visible
    // the condition is false and is tried again.
    QTRY_VERIFY(findVisible<KavrelLineEdit>(root, "loginEmailEdit") && findVisible<KavrelLineEdit>(root, "loginEmailEdit")->text().isEmpty());

    ASSERT_TRUE(harness.signInDemo());
    QTRY_COMPARE(root.screen(), Screen::mainWindow);
    // One sign-in may build only one main window, even if the model reports several changes on the
    // way.
    EXPECT_EQ(mainWindows, 1);
    EXPECT_NE(findVisible<QWidget>(root, "mainWindowStandIn"), nullptr);
}

// The sign-in screen and the onboarding's last step take what is typed at once, as the window
// hands it to its focus: the address lands in the e-mail field, and Return finishes the last step.
TEST(OnboardingKeyboard, TypedKeysLandOnTheScreenThatAppears) {
    ModelHarness harness;
    RootView root(harness.model(), nullptr, [](AppModel&) {
        auto* main = new QWidget;
        main->setObjectName(QStringLiteral("mainWindowStandIn"));
        return main;
    });
    root.resize(980, 660);
    root.show();
    // The keys go to the native window and not to a widget, so Qt's own focus decides who receives
    // them. Sending them to the field directly would pass even if the screen had not taken the
    // focus.
    const auto type = [&root](const std::string& text) {
        for (const char key : text) QTest::keyClick(root.windowHandle(), key);
    };

    QTest::mouseClick(findVisible<OnboardingTextButton>(root, "welcomeEmailLogin"), Qt::LeftButton);
    ASSERT_EQ(root.screen(), Screen::emailLogin);
    // No field is clicked first: the screen must have put the focus in the address field by itself
    // when it appeared.
    type("jan@example.nl");
    auto* email = findVisible<KavrelLineEdit>(root, "loginEmailEdit");
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->text(), QStringLiteral("jan@example.nl"));

    ASSERT_TRUE(harness.signInDemo());
    // After sign-in the emailLogin step would route to the main window; the ready step keeps the
    // last onboarding screen up instead.
    harness.model().setOnboardingStep(OnboardingStep::ready());
    QTRY_COMPARE(root.screen(), Screen::ready);
    auto* finish = findVisible<KavrelButton>(root, "readyFinish");
    ASSERT_NE(finish, nullptr);
    // Checked before Return is sent, so that a failure shows whether the focus or the button's
    // reaction to the key is at fault.
    EXPECT_EQ(root.focusWidget(), finish);
    QTest::keyClick(root.windowHandle(), Qt::Key_Return);
    QTRY_COMPARE(root.screen(), Screen::mainWindow);
}

// Shows the sign-in view by itself, without a root, so a successful sign-in changes the model but
// switches no screen. The harness is declared before the view because the view is built on its
// model and must be destroyed first. The accessors look their widget up anew at each call and give
// null when it is not visible.
class EmailLoginTest : public ::testing::Test {
protected:
    ModelHarness harness;
    EmailLoginView view{harness.model(), nullptr};
    KavrelLineEdit* email() { return findVisible<KavrelLineEdit>(view, "loginEmailEdit"); }
    KavrelLineEdit* password() { return findVisible<KavrelLineEdit>(view, "loginPasswordEdit"); }
    KavrelButton* submit() { return findVisible<KavrelButton>(view, "loginSubmit"); }
    void SetUp() override {
        harness.model().setOnboardingStep(OnboardingStep::emailLogin());
        view.resize(980, 660);
        view.show();
    }
};

TEST_F(EmailLoginTest, SignInNeedsBothFieldsAndReturnOnlyActsWhenFilled) {
    EXPECT_FALSE(submit()->isEnabled());
    // With both fields empty, Return must not start an attempt; a started one would show at once
    // as busy.
    QTest::keyClick(password(), Qt::Key_Return);
    EXPECT_FALSE(view.isBusy());
    QTest::keyClicks(email(), QStringLiteral("   "));  // spaces count as filled in
    // The address now counts as filled, so it is the empty password alone that keeps the button
    // off.
    EXPECT_FALSE(submit()->isEnabled());
    QTest::keyClicks(password(), QStringLiteral("x"));
    EXPECT_TRUE(submit()->isEnabled());
}

// Covers a failed attempt and the retry after it in the same view: busy while waiting, then the
// message with the fields intact, then a sign-in that clears the message.
TEST_F(EmailLoginTest, WrongPasswordShowsTheErrorAndKeepsWhatWasTyped) {
    QTest::keyClicks(email(), QString::fromLatin1(MockAuthService::demoEmail));
    QTest::keyClicks(password(), QStringLiteral("not-the-password"));
    QTest::keyClick(password(), Qt::Key_Return);
    // The busy state is read before the event loop runs again, so it must be set by the key press
    // itself. The answer only comes in later, during the polling below.
    EXPECT_TRUE(view.isBusy());
    EXPECT_EQ(submit()->text(), copy("common.busy"));
    EXPECT_FALSE(submit()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!view.isBusy(), hangGuardMs);
    ASSERT_NE(findVisible<QWidget>(view, "loginError"), nullptr);
    EXPECT_FALSE(harness.model().isSignedIn());
    // The rejected password stays in the field, so the user can correct it instead of typing it
    // again.
    EXPECT_EQ(password()->text(), QStringLiteral("not-the-password"));
    renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("email-login-error"));

    // The next attempt clears the message first, and the right password signs in.
    password()->clear();
    QTest::keyClicks(password(), QString::fromStdString(ModelHarness::demoPassword()));
    QTest::mouseClick(submit(), Qt::LeftButton);
    // Read directly after the click, before the answer is waited for: the old message must go when
    // the attempt starts, not when it succeeds.
    EXPECT_EQ(findVisible<QWidget>(view, "loginError"), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(harness.model().isSignedIn(), hangGuardMs);
}

TEST_F(EmailLoginTest, RevealKeepsThePassword) {
    auto* field = findVisible<PasswordField>(view, "loginPassword");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(password(), QStringLiteral("secret1"));
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(field->revealButton()), Qt::LeftButton);
    EXPECT_EQ(password()->echoMode(), QLineEdit::Normal);
    // Once the password is readable the button offers the opposite action, and its name for screen
    // readers has to change with it.
    EXPECT_EQ(field->revealButton()->accessibleName(), copy("onboarding.outcome.account_link.hide_password"));
    EXPECT_EQ(password()->text(), QStringLiteral("secret1"));
}

// Failures without a text of their own, here a network error and an API timeout, share the generic
// one. The function takes both AuthError and APIError.
TEST(EmailLoginFailures, EachFailureHasItsText) {
    EXPECT_STREQ(EmailLoginView::failureKey(AuthError{AuthError::Kind::invalidCredentials, {}}), "auth.error_invalid_credentials");
    EXPECT_STREQ(EmailLoginView::failureKey(AuthError{AuthError::Kind::rateLimited, {}}), "mac.rate_limited");
    EXPECT_STREQ(EmailLoginView::failureKey(AuthError{AuthError::Kind::emailNotVerified, {}}),
                 "onboarding.email_login.error.email_not_verified");
    EXPECT_STREQ(EmailLoginView::failureKey(AuthError{AuthError::Kind::network, {}}), "onboarding.email_login.error.generic");
    EXPECT_STREQ(EmailLoginView::failureKey(APIError::timeout()), "onboarding.email_login.error.generic");
}

TEST(EmailSignupChecks, AddressNameAndLocalChecks) {
    struct AddressRow {
        const char* email;
        bool valid;
    };
    // A valid address has a single @, a dot in the part after it and no space anywhere. A leading
    // space is refused here and not trimmed.
    for (const AddressRow& row : std::vector<AddressRow>{{"a@b.c", true},
                                                           {"someone@example.com", true},
                                                           {"someone@example", false},
                                                           {" someone@example.com", false},
                                                           {"some one@example.com", false},
                                                           {"a@@b.c", false}})
        EXPECT_EQ(EmailSignupView::emailIsValid(QString::fromUtf8(row.email)), row.valid) << row.email;

    // A name needs two characters once the white space around it is removed: the second name is
    // four code units long but leaves only one letter.
    EXPECT_FALSE(EmailSignupView::nameIsValid(QStringLiteral("A")));
    EXPECT_FALSE(EmailSignupView::nameIsValid(QStringLiteral("  A\t")));
    EXPECT_TRUE(EmailSignupView::nameIsValid(QStringLiteral("Al")));
    // Two user-visible characters, though more code points.
    EXPECT_TRUE(EmailSignupView::nameIsValid(QStringLiteral("e\u0301e\u0301")));
    // A letter with a combining accent is two code points but one character, so it is too short on
    // its own.
    EXPECT_FALSE(EmailSignupView::nameIsValid(QStringLiteral("e\u0301")));

    const QString email = QStringLiteral("someone@example.com");
    // The repeated address may differ in case and in white space around it. No value means that
    // every local check passed.
    EXPECT_EQ(EmailSignupView::localCheck(email, QStringLiteral("  SomeOne@Example.com\t"), QStringLiteral("abcdef"),
                                          QStringLiteral("abcdef")),
              std::nullopt);
    // This input breaks three rules at once: the addresses differ, the password is short and its
    // repeat differs. The address is the one reported, which fixes that it is checked first.
    EXPECT_STREQ(*EmailSignupView::localCheck(email, QStringLiteral("someone@example.org"), QStringLiteral("abc"),
                                              QStringLiteral("xyz")),
                 "onboarding.email_signup.error.email_mismatch");
    // Five characters are refused here, while the six of abcdef passed above, so the minimum is
    // six.
    EXPECT_STREQ(*EmailSignupView::localCheck(email, email, QStringLiteral("abcde"), QStringLiteral("abcde")),
                 "onboarding.email_signup.error.weak_password");
    EXPECT_STREQ(*EmailSignupView::localCheck(email, email, QStringLiteral("abcdef"), QStringLiteral("abcdeg")),
                 "onboarding.email_signup.error.password_mismatch");
    // Length counts characters as the user sees them, not UTF-16 units.
    struct PasswordRow {
        QString password;
        bool longEnough;
    };
    // Three emoji are six UTF-16 units but three characters, and five accented letters are ten
    // units but five characters; both are too short. Three emoji and three letters make exactly
    // six.
    for (const PasswordRow& row : {PasswordRow{QStringLiteral("\U0001F511\U0001F511\U0001F511"), false},
                                   PasswordRow{QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301"), false},
                                   PasswordRow{QStringLiteral("\U0001F511\U0001F511\U0001F511abc"), true}})
        EXPECT_EQ(EmailSignupView::localCheck(email, email, row.password, row.password) == std::nullopt, row.longEnough)
            << row.password.toStdString();
}

// Walks the whole sign-up in one view: the notice, step one, a refused step two, back and forth,
// and then an accepted password.
TEST(EmailSignupFlow, NoticeThenTwoStepsThenANewAccountIsSignedIn) {
    ModelHarness harness;
    harness.model().setOnboardingStep(OnboardingStep::emailSignup());
    EmailSignupView view(harness.model());
    view.resize(980, 660);
    view.show();
    EXPECT_TRUE(view.showsNotice());
    renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("signup-notice"));
    QTest::mouseClick(findVisible<QAbstractButton>(view, "signupNoticeContinue"), Qt::LeftButton);
    ASSERT_FALSE(view.showsNotice());

    auto* next = findVisible<KavrelButton>(view, "signupContinue");
    EXPECT_FALSE(next->isEnabled());
    QTest::keyClicks(findVisible<KavrelLineEdit>(view, "signupName"), QStringLiteral("Anne de Vries"));
    QTest::keyClicks(findVisible<KavrelLineEdit>(view, "signupEmail"), QStringLiteral("anne@example.com"));
    // Return in the last field of step one does the same as its button.
    QTest::keyClick(findVisible<KavrelLineEdit>(view, "signupEmail"), Qt::Key_Return);
    QTRY_COMPARE(view.step(), 2);

    // A weak password is refused before anything is sent.
    QTest::keyClicks(findVisible<KavrelLineEdit>(view, "signupEmailConfirm"), QStringLiteral("Anne@Example.com "));
    QTest::keyClicks(findVisible<KavrelLineEdit>(view, "signupPassword"), QStringLiteral("abc"));
    // The password and its repeat agree, and the address matches apart from case and a trailing
    // space, so only the length of three can be what is refused.
    QTest::keyClicks(findVisible<KavrelLineEdit>(view, "signupPasswordConfirm"), QStringLiteral("abc"));
    QTest::keyClick(findVisible<KavrelLineEdit>(view, "signupPasswordConfirm"), Qt::Key_Return);
    QTRY_VERIFY(findVisible<QWidget>(view, "signupError") != nullptr);
    // An error without a busy state shows that the refusal came from the local check, with no
    // request under way.
    EXPECT_FALSE(view.isBusy());
    renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("signup-step2-error"));

    // Back to step one keeps what was typed.
    QTest::mouseClick(findVisible<QAbstractButton>(view, "signupBack"), Qt::LeftButton);
    QTRY_COMPARE(view.step(), 1);
    EXPECT_EQ(findVisible<KavrelLineEdit>(view, "signupName")->text(), QStringLiteral("Anne de Vries"));
    QTest::mouseClick(findVisible<QAbstractButton>(view, "signupContinue"), Qt::LeftButton);
    QTRY_COMPARE(view.step(), 2);

    // setText replaces the refused abc; key clicks would have added to it.
    findVisible<KavrelLineEdit>(view, "signupPassword")->setText(QStringLiteral("long-enough"));
    findVisible<KavrelLineEdit>(view, "signupPasswordConfirm")->setText(QStringLiteral("long-enough"));
    QTest::mouseClick(findVisible<QAbstractButton>(view, "signupContinue"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(harness.model().isSignedIn(), hangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isBusy(), hangGuardMs);
    // The key belongs to the signed-in user, so there is one to ask for only now that the account
    // is in.
    const auto key = harness.model().userKey("kavrel_questionnaire_pending");
    ASSERT_TRUE(key.has_value());
    // Comparing with an optional tells a stored true from a flag that was not written at all.
    EXPECT_EQ(harness.defaults().boolForKey(*key), std::optional<bool>(true));
}

// From the keyboard, step two starts at its first field, however step one was left: the focus
// never falls through to the login link under the form.
TEST(EmailSignupFlow, StepTwoStartsAtItsFirstField) {
    // Reaches step two in two ways, by Return in the address field and by Space on the main
    // button, and expects the same first field to have the focus each time.
    ModelHarness harness;
    harness.model().setOnboardingStep(OnboardingStep::emailSignup());
    EmailSignupView view(harness.model());
    view.resize(980, 660);
    view.show();
    view.activateWindow();
    // Qt gives an application focus widget only while one of its windows is active, so the checks
    // on it would have nothing to look at before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::mouseClick(findVisible<QAbstractButton>(view, "signupNoticeContinue"), Qt::LeftButton);
    auto* name = findVisible<KavrelLineEdit>(view, "signupName");
    ASSERT_TRUE(tabTo(&view, name));
    QTest::keyClicks(name, QStringLiteral("Anne de Vries"));
    // Tab must go from the name straight to the address; the keys after it go to whatever has the
    // focus.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), findVisible<KavrelLineEdit>(view, "signupEmail"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("anne@example.com"));

    // Return in the address.
    press(Qt::Key_Return);
    QTRY_COMPARE(view.step(), 2);
    EXPECT_EQ(QApplication::focusWidget(), findVisible<KavrelLineEdit>(view, "signupEmailConfirm"));
    renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("signup-step2-focus"));

    // Back, which keeps its focus, and on with the main button.
    ASSERT_TRUE(tabTo(&view, findVisible<QWidget>(view, "signupBack")));
    press(Qt::Key_Space);
    QTRY_COMPARE(view.step(), 1);
    // The back button is there in both steps, so it can keep the focus. The rule that the first
    // field takes it holds for entering step two.
    EXPECT_EQ(QApplication::focusWidget(), findVisible<QWidget>(view, "signupBack"));
    ASSERT_TRUE(tabTo(&view, findVisible<QWidget>(view, "signupContinue")));
    press(Qt::Key_Space);
    QTRY_COMPARE(view.step(), 2);
    EXPECT_EQ(QApplication::focusWidget(), findVisible<KavrelLineEdit>(view, "signupEmailConfirm"));
}

/// The sign-up screen inside the root, as the window shows it, with the steps a user takes.
struct SignupJourney {
    ModelHarness harness;
    // Built after the harness, whose model it uses, and destroyed before it. The main window is a
    // plain named widget.
    RootView root{harness.model(), nullptr, [](AppModel&) {
                      auto* main = new QWidget;
                      main->setObjectName(QStringLiteral("mainWindowStandIn"));
                      return main;
                  }};
    const QString email = QStringLiteral("nieuw@example.com");

    // The root is already following the model when the step is set, so it moves to the sign-up
    // screen by itself before it is shown.
    SignupJourney() {
        harness.model().setOnboardingStep(OnboardingStep::emailSignup());
        root.resize(980, 660);
        root.show();
    }
    // Gives null when the field is not on the visible screen, so callers must be on the right step
    // before they use the result.
    KavrelLineEdit* field(const char* name) { return findVisible<KavrelLineEdit>(root, name); }
    EmailSignupView* view() { return findVisible<EmailSignupView>(root, "emailSignupView"); }
    // Each step lets the event loop run, as the pause between a user's actions does.
    void click(const char* name) {
        QTest::mouseClick(findVisible<QAbstractButton>(root, name), Qt::LeftButton);
        ModelHarness::settle();
    }
    // Empties the field first, so a second call replaces the earlier text. Characters go in one by
    // one as key events, which takes the same path as real typing and not that of setText.
    void type(const char* name, const QString& text) {
        KavrelLineEdit* edit = field(name);
        edit->clear();
        for (const QChar c : text) {
            // Key codes exist for ASCII only; other characters arrive as the text of a key event.
            if (c.unicode() < 0x80) QTest::keyClick(edit, char(c.unicode()));
            else QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        ModelHarness::settle();
    }
    // Goes from the notice to step two and leaves the address in the email member, for the repeat
    // to match. An ASSERT in a helper ends only the helper, so the calling test continues after a
    // failure here.
    void throughStepOne() {
        click("signupNoticeContinue");
        type("signupName", QStringLiteral("Noor Jansen"));
        type("signupEmail", email);
        QTest::keyClick(field("signupEmail"), Qt::Key_Return);
        ASSERT_EQ(view()->step(), 2);
    }
    // Enters three values without submitting; pressReturn() is a separate step so that a test can
    // look or go elsewhere in between.
    void fillStepTwo(const QString& confirm, const QString& password, const QString& repeat) {
        type("signupEmailConfirm", confirm);
        type("signupPassword", password);
        type("signupPasswordConfirm", repeat);
    }
    void pressReturn() {
        QTest::keyClick(field("signupPasswordConfirm"), Qt::Key_Return);
        ModelHarness::settle();
    }
    // Joins the texts of all labels in the message, one per line, so a caller can search it for a
    // sentence. Empty when no message is visible.
    QString shownError() {
        auto* message = findVisible<QWidget>(root, "signupError");
        if (!message) return {};
        QStringList texts;
        for (auto* label : message->findChildren<KavrelLabel*>()) texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }
};

// Takes several detours through the form and then submits. Each must end on step two with both
// password fields as typed, and the account must accept exactly that password.
TEST(EmailSignupFlow, WhatWasTypedSurvivesErrorsAndMovesAndIsWhatSignsUp) {
    // The accented letter is outside ASCII, so type() sends it as the text of a key event, and a
    // password mangled along the way would fail the sign-in at the end.
    const QString password = QStringLiteral("wáchtwoord-9");
    struct Journey {
        const char* name;
        std::function<void(SignupJourney&)> beforeSubmit;
    };
    const Journey journeys[] = {
        {"the repeat corrected after a mismatch",
         [&](SignupJourney& j) {
             // The repeat has one letter too many, while the address matches and the length is
             // enough, so the mismatch is the only error possible.
             j.fillStepTwo(j.email, password, password + QStringLiteral("x"));
             j.pressReturn();
             QTRY_VERIFY(j.shownError().contains(copy("onboarding.email_signup.error.password_mismatch")));
             j.type("signupPasswordConfirm", password);  // the password field is left alone
         }},
        {"the repeated address corrected after a mismatch",
         [&](SignupJourney& j) {
             j.fillStepTwo(QStringLiteral("ander@example.com"), password, password);
             j.pressReturn();
             QTRY_VERIFY(j.shownError().contains(copy("onboarding.email_signup.error.email_mismatch")));
             // Upper case and a trailing space still count as the same address, so this correction
             // must be accepted.
             j.type("signupEmailConfirm", j.email.toUpper() + QStringLiteral(" "));
         }},
        {"back to step one and forward",
         [&](SignupJourney& j) {
             j.fillStepTwo(j.email, password, password);
             j.click("signupBack");
             ASSERT_EQ(j.view()->step(), 1);
             EXPECT_EQ(j.field("signupName")->text(), QStringLiteral("Noor Jansen"));
             j.click("signupContinue");
             ASSERT_EQ(j.view()->step(), 2);
         }},
        {"back to the notice and forward",
         [&](SignupJourney& j) {
             j.fillStepTwo(j.email, password, password);
             j.click("signupBack");
             // The first click goes from step two to step one, the second from there to the
             // notice.
             j.click("signupBack");
             ASSERT_TRUE(j.view()->showsNotice());
             j.click("signupNoticeContinue");
             EXPECT_EQ(j.field("signupEmail")->text(), j.email);
             // Step one is still filled in after the notice, so Return is enough to go on without
             // typing anything again.
             QTest::keyClick(j.field("signupEmail"), Qt::Key_Return);
             ASSERT_EQ(j.view()->step(), 2);
         }},
    };
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.name);
        // Every row signs up with the same address, so each gets its own harness and root instead
        // of meeting the account made by the row before.
        SignupJourney j;
        j.throughStepOne();
        journey.beforeSubmit(j);
        // Checked before submitting, so a field that lost its text on the way is told apart from a
        // sign-up that failed.
        EXPECT_EQ(j.field("signupPassword")->text(), password);
        EXPECT_EQ(j.field("signupPasswordConfirm")->text(), password);
        ASSERT_TRUE(findVisible<KavrelButton>(j.root, "signupContinue")->isEnabled());
        j.pressReturn();
        QTRY_VERIFY_WITH_TIMEOUT(j.harness.model().isSignedIn(), hangGuardMs);
        // The account was made with the password as typed.
        EXPECT_TRUE(j.harness.env().authService()->signIn(j.email.toStdString(), password.toStdString()).has_value());
    }
}

// Leaves three screens in three ways, through a link, by succeeding and by cancelling, each with
// text still in a password field. The screen that follows must appear and the old widget must
// really be destroyed.
TEST(EmailSignupFlow, ScreensThatGoWhileTheirPasswordFieldHoldsTextLeaveNothingBehind) {
    struct Leaving {
        const char* name;
        OnboardingStep step;
        std::function<void(SignupJourney&)> typeAndLeave;
        RootView::Screen next;
    };
    // Each row gives the step to start from, the actions that end in leaving, and the screen
    // expected next.
    const Leaving rows[] = {
        {"sign-up left by its sign-in link", OnboardingStep::emailSignup(),
         [](SignupJourney& j) {
             j.throughStepOne();
             j.fillStepTwo(j.email, QStringLiteral("geheim-123"), QStringLiteral("geheim-123"));
             j.click("signupLogin");
         },
         RootView::Screen::emailLogin},
        {"sign-in that succeeds", OnboardingStep::emailLogin(),
         [](SignupJourney& j) {
             j.type("loginEmailEdit", QString::fromLatin1(MockAuthService::demoEmail));
             j.type("loginPasswordEdit", QString::fromStdString(ModelHarness::demoPassword()));
             QTest::keyClick(j.field("loginPasswordEdit"), Qt::Key_Return);
         },
         RootView::Screen::mainWindow},
        {"account link cancelled", OnboardingStep::accountLink({"token", "password", "google", "a@example.test", std::nullopt}),
         [](SignupJourney& j) {
             j.type("linkPasswordEdit", QStringLiteral("geheim-123"));
             j.click("linkCancel");
         },
         RootView::Screen::welcome},
    };
    for (const Leaving& row : rows) {
        SCOPED_TRACE(row.name);
        SignupJourney j;
        // The journey starts on the sign-up screen; this moves the root to the row's own screen
        // before anything is typed.
        j.harness.model().setOnboardingStep(row.step);
        // A QPointer turns null when its widget is destroyed, so the test can hold on to the
        // screen without keeping it alive or reading a dangling pointer.
        QPointer<QWidget> screen = j.root.current();
        ASSERT_FALSE(screen.isNull());
        row.typeAndLeave(j);
        QTRY_COMPARE_WITH_TIMEOUT(j.root.screen(), row.next, hangGuardMs);
        // Polled because the old screen may outlive the switch until the event loop gets round to
        // deleting it.
        QTRY_VERIFY(screen.isNull());
    }
}

// A scroll bar that appears takes width from the page, which would move a column centred in what
// is left. The test compares the column's left edge in the root before and after.
TEST(EmailSignupFlow, TheColumnStaysPutWhenTheErrorMakesThePageScroll) {
    SignupJourney j;
    j.throughStepOne();
    auto* column = findVisible<QWidget>(j.root, "onboardingColumn");
    ASSERT_NE(column, nullptr);
    const int x = column->mapTo(&j.root, QPoint(0, 0)).x();
    // Four characters are too few, which brings up the message that makes the page taller.
    j.fillStepTwo(j.email, QStringLiteral("kort"), QStringLiteral("kort"));
    j.pressReturn();
    ASSERT_FALSE(j.shownError().isEmpty());
    // From the column up come the page, the viewport of the scroll area and the scroll area
    // itself. Another widget in between would make the cast give null, and the next check would
    // stop the test.
    auto* scroll = qobject_cast<QScrollArea*>(column->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // The bar has to be there before the position is compared; otherwise the comparison could pass
    // on the layout from before it appeared.
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());  // the page is taller than the window now
    QTRY_COMPARE(column->mapTo(&j.root, QPoint(0, 0)).x(), x);
    renderScreens(j.root, QStringLiteral("onboarding"), QStringLiteral("signup-step2-scrolled"));
}

TEST(EmailLoginLayout, TheProviderButtonsShowTheirWholeTitleInBothLanguages) {
    // The language is set before the view is built, so its texts are made in that language from
    // the start.
    for (const QString& language : {QStringLiteral("nl"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        KavrelCopy::shared().setLanguage(language);
        ModelHarness harness;
        EmailLoginView view(harness.model(), nullptr);
        view.resize(980, 660);
        view.show();
        QApplication::processEvents();
        for (const char* name : {"providerMicrosoft", "providerGoogle"}) {
            auto* button = findVisible<QAbstractButton>(view, name);
            ASSERT_NE(button, nullptr);
            // Beside the 28-point logo, 12 from it, within 16 of padding on each side.
            const double room = button->width() - 16 - 28 - 12 - 16;
            // The text is measured as it wraps in the room that is left: a button 300 wide leaves
            // 300 - 72 = 228 for its title.
            const double title = KavrelTextPainter::wrappedHeight({{button->text(), KavrelColor::textPrimary}},
                                                                  KavrelTextFormat::of(KavrelTextStyle::buttonLabel), room);
            // Eight points above and eight below the title: a button 60 high can hold a wrapped
            // title of at most 44.
            EXPECT_LE(title + 2 * 8, button->height()) << name << ": the wrapped title with room above and below";
            // Wrapping between words can't help a single word wider than the room, and the height
            // alone would not show it, so each word is measured too.
            for (const QString& word : button->text().split(QLatin1Char(' ')))
                EXPECT_LE(KavrelTextPainter::width(word, KavrelTextFormat::of(KavrelTextStyle::buttonLabel)), room) << name;
        }
        renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("email-login-") + language);
    }
    // Later tests in the process read the same shared copy and expect Dutch.
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

// A weak password refused by the service gives the same text as the local check, so the user reads
// one message whichever of them caught it. A failure of unknown kind gets the generic text.
TEST(EmailSignupFlow, ATakenAddressIsExplained) {
    EXPECT_STREQ(EmailSignupView::failureKey(AuthError{AuthError::Kind::emailTaken, {}}),
                 "account.email_change.error.email_in_use");
    EXPECT_STREQ(EmailSignupView::failureKey(AuthError{AuthError::Kind::weakPassword, {}}),
                 "onboarding.email_signup.error.weak_password");
    EXPECT_STREQ(EmailSignupView::failureKey(AuthError{AuthError::Kind::unknown, {}}), "onboarding.email_signup.error.generic");
}

// The provider's name is matched without regard to case, and AZURE is shown as Microsoft. A
// missing provider and one that is not known share a neutral text.
TEST(OAuthErrorCard, NamesTheProviderOfTheExistingAccount) {
    EXPECT_EQ(OAuthErrorCardView::providerLabel(QStringLiteral("AZURE")), QStringLiteral("Microsoft"));
    EXPECT_EQ(OAuthErrorCardView::providerLabel(QStringLiteral("google")), copy("onboarding.referral.opt.google"));
    // Expects the Dutch words, so the copy must be in Dutch when this test begins.
    EXPECT_EQ(OAuthErrorCardView::providerLabel(QStringLiteral("email")), QStringLiteral("e-mail + wachtwoord"));
    EXPECT_EQ(OAuthErrorCardView::providerLabel(std::nullopt), copy("mac.link_right_provider"));
    EXPECT_EQ(OAuthErrorCardView::providerLabel(QStringLiteral("github")), copy("mac.link_right_provider"));
    // An English window names the password account in English.
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    // The values email and password both stand for an account with a password; here the second is
    // checked in English.
    EXPECT_EQ(OAuthErrorCardView::providerLabel(QStringLiteral("password")), QStringLiteral("email + password"));
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

TEST(LegalLine, TextsAreEscapedAndOnlyTheTwoPagesAreLinked) {
    const QString markup = LegalLine::markup(QStringLiteral("https://kavrey.nl"), QColor(Qt::black));
    EXPECT_TRUE(markup.contains(QStringLiteral("href=\"https://kavrey.nl/privacy\"")));
    EXPECT_TRUE(markup.contains(QStringLiteral("href=\"https://kavrey.nl/terms\"")));
    // The count excludes a third link, which the two checks above would not notice.
    EXPECT_EQ(markup.count(QStringLiteral("<a ")), 2);
    // The copy is compared in its escaped form because the markup is HTML: a plain & in the text
    // has to appear there as an entity.
    EXPECT_TRUE(markup.contains(copy("mac.disclaimer_prefix").toHtmlEscaped()));
}

// Builds the welcome screen once per language and checks that each text is drawn in full, then
// that the two languages differ for every key.
TEST(OnboardingRenderings, WelcomeShowsEveryTextWholeInBothLanguages) {
    ModelHarness harness;
    const char* const keys[] = {"onboarding.welcome.payoff_sub",  "mac.signup_title_base",
                                "mac.welcome_sub",                "onboarding.welcome.btn.microsoft",
                                "onboarding.welcome.btn.google",  "onboarding.welcome.btn.email_alt",
                                "onboarding.welcome.login_link"};
    // Holds the texts by language, in the order of the keys, so that the same index in both lists
    // belongs to the same key.
    std::map<std::string, std::vector<QString>> shown;
    for (const char* language : {"nl", "en"}) {
        SCOPED_TRACE(language);
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        WelcomeView view(harness.model(), nullptr);
        view.resize(980, 760);
        view.show();
        // The layout has to come to rest first, since whether a text is cut off depends on its
        // final size.
        settleUntilNothingPending();
        // Checked apart from the keys because the screen adds a full stop to this text, so the
        // copy alone is not what is shown.
        EXPECT_TRUE(showsWhole(view, copy("mac.welcome_payoff_base") + QLatin1Char('.')));
        for (const char* key : keys) {
            EXPECT_TRUE(showsWhole(view, copy(key))) << key;
            shown[language].push_back(copy(key));
        }
        // Compared with an empty list instead of testing for emptiness, so that a failure prints
        // the texts that were cut off. It covers the whole view, including texts that are not
        // among the keys.
        EXPECT_EQ(textsCutOff(view), std::vector<std::string>{});
        renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("welcome-%1").arg(QString::fromLatin1(language)));
    }
    // Each text is the language's own.
    for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_NE(shown["nl"][i], shown["en"][i]) << keys[i];
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

}  // namespace
}  // namespace kavrel::test
