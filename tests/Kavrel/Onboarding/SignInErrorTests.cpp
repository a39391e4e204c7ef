#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/BrowserOpener.hpp"
#include "Kavrel/Model/OAuthController.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/HangGuard.hpp"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

/// The sign-in screens over the model, with a browser sign-in controller that knows whether a
/// user is signed in, as the application builds them.
class SignInErrorTest : public ::testing::Test {
protected:
    SignInErrorTest() {
        OAuthController::Dependencies deps{harness.env().authService(), harness.env().prepareCache(),
                                           harness.env().logger(), std::make_shared<FakeBrowserOpener>(), [] {},
                                           OAuthController::CallbackAddress{QStringLiteral("kavrey")}, {}, {},
                                           [this] { return harness.model().isSignedIn(); }};
        oauth = std::make_unique<OAuthController>(deps);
        oauth->setOutcomeHandler([this](const OAuthOutcome& outcome) { harness.model().handleOAuthOutcome(outcome); });
        buildRoot();
    }
    ~SignInErrorTest() override {
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        root.reset();
        oauth.reset();
    }

    /// A fresh root, as the window builds one (also when the language changes).
    void buildRoot() {
        root.reset();
        root = std::make_unique<RootView>(harness.model(), oauth.get(), [](AppModel&) {
            auto* main = new QWidget;
            main->setObjectName(QStringLiteral("mainWindowStandIn"));
            return main;
        });
        root->resize(980, 700);
        root->show();
    }
    /// A callback of a sign-in that no longer runs (after a cancel, a restart, a sign-out).
    void strayCallback() {
        OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=stale"));
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
    /// The sentence of the error card on the screen, empty without one.
    QString shownError() {
        QCoreApplication::processEvents();  // the slot swaps its card later
        QWidget* card = findVisible<QWidget>(*root, "oauthErrorCard");
        if (!card) return {};
        QString shown;
        for (const KavrelLabel* label : card->findChildren<KavrelLabel*>()) {
            if (label->isVisibleTo(card)) shown += label->text() + QLatin1Char('|');
        }
        return shown;
    }

    ModelHarness harness;
    std::unique_ptr<OAuthController> oauth;
    std::unique_ptr<RootView> root;
};

// The error is said on the sign-in screen it came to, in the language of the moment it is
// shown; the other way to sign in, and the screen once left and come back to, start without it.
TEST_F(SignInErrorTest, AnErrorStaysOnItsScreenAndSpeaksTheCurrentLanguage) {
    KavrelCopy& copy = KavrelCopy::shared();
    ASSERT_EQ(root->screen(), RootView::Screen::welcome);
    strayCallback();
    QTRY_VERIFY_WITH_TIMEOUT(shownError().contains(copy.text("mac.auth_callback_not_waiting")), hangGuardMs);
    const QString dutch = shownError();

    // The window builds its screens anew in the other language: so is the error.
    copy.setLanguage(QStringLiteral("en"));
    buildRoot();
    ASSERT_EQ(root->screen(), RootView::Screen::welcome);
    EXPECT_TRUE(shownError().contains(
        QStringLiteral("This link belongs to a login that is no longer running. Start logging in again.")))
        << shownError().toStdString();
    EXPECT_NE(shownError(), dutch);
    renderScreens(*root, QStringLiteral("onboarding"), QStringLiteral("welcome-callback-error-en"));
    copy.setLanguage(QStringLiteral("nl"));
    buildRoot();

    // To the e-mail sign-in: the browser sign-in's error stays behind, and is gone on return.
    QTest::mouseClick(findVisible<QAbstractButton>(*root, "welcomeEmailLogin"), Qt::LeftButton);
    ASSERT_EQ(root->screen(), RootView::Screen::emailLogin);
    EXPECT_EQ(shownError(), QString());
    QTest::mouseClick(findVisible<QAbstractButton>(*root, "loginBack"), Qt::LeftButton);
    ASSERT_EQ(root->screen(), RootView::Screen::welcome);
    EXPECT_EQ(shownError(), QString());
    EXPECT_FALSE(oauth->lastError());

    // Told on the e-mail sign-in screen, it goes when the user goes back too.
    QTest::mouseClick(findVisible<QAbstractButton>(*root, "welcomeEmailLogin"), Qt::LeftButton);
    strayCallback();
    QTRY_VERIFY_WITH_TIMEOUT(!shownError().isEmpty(), hangGuardMs);
    QTest::mouseClick(findVisible<QAbstractButton>(*root, "loginBack"), Qt::LeftButton);
    EXPECT_EQ(shownError(), QString());
}

// A callback while signed in leaves nothing behind; an error still standing at the sign-in is
// not kept through the signed-in time either: the sign-in screen after a sign-out is clean.
TEST_F(SignInErrorTest, NothingFromBeforeOrDuringTheSignedInTimeGreetsASignOut) {
    strayCallback();
    QTRY_VERIFY_WITH_TIMEOUT(!shownError().isEmpty(), hangGuardMs);
    ASSERT_TRUE(harness.signInDemo());
    QTRY_COMPARE_WITH_TIMEOUT(root->screen(), RootView::Screen::mainWindow, hangGuardMs);
    EXPECT_FALSE(oauth->lastError());

    strayCallback();
    EXPECT_FALSE(oauth->lastError());

    harness.model().signOut();
    QTRY_COMPARE_WITH_TIMEOUT(root->screen(), RootView::Screen::welcome, hangGuardMs);
    EXPECT_EQ(shownError(), QString());
}

}  // namespace
}  // namespace kavrel::test
