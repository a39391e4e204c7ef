/*
 * Checks the step where someone whose browser sign-in uses the address of an existing account must
 * prove that account before the new sign-in method is added. A table-driven test builds the link
 * view alone and compares its texts, fields and buttons for several kinds of account. The fixture
 * tests run the whole path: the mock service is given its next outcome, the controller starts a
 * browser sign-in, a callback address is routed to it, and the outcome handler passes the result
 * to the model until the root view shows the link step. From there they prove the account, fail
 * to, or leave.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/Features/Onboarding/AccountLinkView.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/BrowserOpener.hpp"
#include "Kavrel/Model/OAuthController.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QTest>
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/HangGuard.hpp"

#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

TEST(AccountLinkVariants, TheExistingAccountDecidesTheExplanationAndTheWayToProveIt) {
    ModelHarness harness;
    // An empty added means the new method is not known, so the generic wording stands in for its
    // name. An empty mainButton means the view must show no main button at all.
    struct Case {
        const char* existing;
        std::optional<std::string> added;
        QString explanation;
        bool passwordField;
        std::optional<QString> mainButton;
    };
    const QString newMethod = copy("mac.link_new_method");
    // The mixed-case ids are deliberate: "GoOgle" must read as Google, "AAD" must give the same
    // name as "aad", and both "Password" and "EMAIL" must lead to the password field. For "GoOgle"
    // with "microsoft" added, the text names both providers and the button continues with Google,
    // the account to be proven, not the one being added.
    const Case cases[] = {
        {"GoOgle", "microsoft",
         KavrelCopy::shared().text("mac.link_body", {{u"email", QStringLiteral("a@example.test")},
                                                     {u"existing", QStringLiteral("Google")},
                                                     {u"new", QStringLiteral("Microsoft")}}),
         false, KavrelCopy::shared().text("mac.link_continue_with", {{u"name", QStringLiteral("Google")}})},
        {"AAD", std::nullopt,
         KavrelCopy::shared().text("mac.link_body", {{u"email", QStringLiteral("a@example.test")},
                                                     {u"existing", OAuthController::displayName(QStringLiteral("aad"))},
                                                     {u"new", newMethod}}),
         false, KavrelCopy::shared().text("mac.link_continue_with", {{u"name", OAuthController::displayName(QStringLiteral("aad"))}})},
        {"Password", "google", KavrelCopy::shared().text("mac.link_adding", {{u"new", QStringLiteral("Google")}}), true,
         KavrelCopy::shared().text("mac.link_cta", {{u"new", QStringLiteral("Google")}})},
        {"EMAIL", std::nullopt, KavrelCopy::shared().text("mac.link_adding", {{u"new", newMethod}}), true,
         KavrelCopy::shared().text("mac.link_cta", {{u"new", newMethod}})},
        {"github", "google",
         KavrelCopy::shared().text("mac.link_unsupported", {{u"provider", OAuthController::displayName(QStringLiteral("github"))}}),
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        // The second argument is null, so this test stays with what the view shows and submits
        // nothing: Return is pressed only while the password is empty, and the later "x" is typed
        // but not sent.
        AccountLinkView view(harness.model(), nullptr,
                             AccountLinkRequirement{"token", c.existing, c.added, "a@example.test", std::nullopt});
        view.resize(980, 700);
        view.show();
        EXPECT_EQ(findVisible<KavrelLabel>(view, "linkExplanation")->text(), c.explanation);
        auto* password = findVisible<KavrelLineEdit>(view, "linkPasswordEdit");
        EXPECT_EQ(password != nullptr, c.passwordField);
        auto* main = findVisible<KavrelButton>(view, "linkMain");
        // Presence is asserted before the button is used. The "github" row expects none, so the
        // loop moves on there instead of dereferencing null.
        ASSERT_EQ(main != nullptr, c.mainButton.has_value());
        if (!main) continue;
        EXPECT_EQ(main->text(), *c.mainButton);
        if (password) {
            EXPECT_FALSE(findVisible<KavrelLineEdit>(view, "linkEmailEdit")->isEnabled());
            EXPECT_FALSE(main->isEnabled());  // nothing typed yet
            // The unchanged button text is the evidence: a submitted password would turn it into
            // the busy text, as the flow test below sees.
            QTest::keyClick(password, Qt::Key_Return);  // does nothing without a password
            EXPECT_EQ(main->text(), *c.mainButton);
            QTest::keyClicks(password, QStringLiteral("x"));
            EXPECT_TRUE(main->isEnabled());
        }
        // Compared as std::string because == on two const char* would compare addresses, not
        // characters.
        if (std::string(c.existing) == "Password") {
            renderScreens(view, QStringLiteral("onboarding"), QStringLiteral("account-link-password"));
        }
    }
}

/// The model with a browser sign-in controller over the mock sign-in service, brought to the
/// link step by a browser sign-in whose address belongs to an existing account.
class AccountLinkFlowTest : public ::testing::Test {
protected:
    AccountLinkFlowTest() {
        // The callback scheme given here has to match the one in the addresses the tests route.
        // The browser is a shared fake, so the tests can read which addresses the controller
        // opened.
        OAuthController::Dependencies deps{harness.env().authService(), harness.env().prepareCache(),
                                           harness.env().logger(), browser, [] {},
                                           OAuthController::CallbackAddress{QStringLiteral("kavrey")}, {}, {}};
        oauth = std::make_unique<OAuthController>(deps);
        oauth->setOutcomeHandler([this](const OAuthOutcome& outcome) { harness.model().handleOAuthOutcome(outcome); });
        root = std::make_unique<RootView>(harness.model(), oauth.get(), [](AppModel&) {
            auto* main = new QWidget;
            main->setObjectName(QStringLiteral("mainWindowStandIn"));
            return main;
        });
        root->resize(980, 700);
        root->show();
    }
    // The root view was given a raw pointer to the controller, so it goes first. Both go while the
    // harness, whose model they refer to, is still alive.
    ~AccountLinkFlowTest() override {
        root.reset();
        oauth.reset();
    }

    // Brings the window to the link step with "microsoft" as the method being added. The existing
    // account decides how it has to be proven, and the token decides whether the mock still
    // accepts the link.
    void arriveWithLink(const std::string& existing, const std::string& linkToken = "link-1") {
        auto mock = std::dynamic_pointer_cast<MockAuthService>(harness.env().authService());
        ASSERT_TRUE(mock);
        // Set before the sign-in starts, so that the coming callback ends in a link requirement
        // and not in a signed-in user.
        mock->setNextOutcome(OAuthOutcome{OAuthOutcome::AccountLinkRequired{
            AccountLinkRequirement{linkToken, existing, "microsoft", MockAuthService::demoEmail, std::nullopt}}});
        oauth->start(OAuthProvider::microsoft);
        // The callback is routed only once the controller waits for it; routed earlier, there
        // would be no sign-in for it to complete.
        QTRY_VERIFY_WITH_TIMEOUT(oauth->isWaitingForCallback(), hangGuardMs);
        OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=1"));
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), RootView::Screen::accountLink, hangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(findVisible<AccountLinkView>(*root, "accountLinkView") != nullptr, hangGuardMs);
    }
    // Looked up afresh on each call, so no test keeps a pointer to a field that a screen change
    // could remove. It gives null while no such field is visible.
    KavrelLineEdit* password() { return findVisible<KavrelLineEdit>(*root, "linkPasswordEdit"); }

    // Declared first and so destroyed last: the controller's outcome handler and the root view
    // both refer to its model.
    ModelHarness harness;
    std::shared_ptr<FakeBrowserOpener> browser = std::make_shared<FakeBrowserOpener>();
    std::unique_ptr<OAuthController> oauth;
    std::unique_ptr<RootView> root;
};

TEST_F(AccountLinkFlowTest, AWrongPasswordKeepsTheLinkAndTheRightOneSignsIn) {
    arriveWithLink("password");
    QTest::keyClicks(password(), QStringLiteral("not-the-password"));
    QTest::keyClick(password(), Qt::Key_Return);
    // Read without waiting, so the busy text has to be set within the key press itself, before the
    // answer arrives.
    EXPECT_EQ(findVisible<KavrelButton>(*root, "linkMain")->text(), copy("common.busy"));
    QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(*root, "linkError") != nullptr, hangGuardMs);
    EXPECT_EQ(findVisible<QWidget>(*root, "linkError")->property("kavrelText").toString(),
              copy("onboarding.outcome.account_link.error.invalid_credentials"));
    // The requirement outlives the refusal, which is what lets the second attempt below succeed
    // without another trip through the browser.
    EXPECT_TRUE(oauth->pendingLinkRequirement().has_value());
    EXPECT_FALSE(harness.model().isSignedIn());
    renderScreens(*root, QStringLiteral("onboarding"), QStringLiteral("account-link-error"));

    // Typed keys are added to what the field already holds, so the wrong password has to go first.
    password()->clear();
    QTest::keyClicks(password(), QString::fromStdString(ModelHarness::demoPassword()));
    QTest::mouseClick(findVisible<KavrelButton>(*root, "linkMain"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(harness.model().isSignedIn(), hangGuardMs);
    EXPECT_FALSE(oauth->pendingLinkRequirement().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(root->screen() != RootView::Screen::accountLink, hangGuardMs);
}

TEST_F(AccountLinkFlowTest, AnExpiredLinkIsToldAndCancellingForgetsTheLink) {
    // Both ways out run on one fixture. The second pass starts a new sign-in and so also relies on
    // the first having left no link behind.
    for (const char* leave : {"linkBack", "linkCancel"}) {
        SCOPED_TRACE(leave);
        // The password typed next is the right one, so the refusal comes from the token "expired"
        // alone.
        arriveWithLink("password", "expired");
        QTest::keyClicks(password(), QString::fromStdString(ModelHarness::demoPassword()));
        QTest::keyClick(password(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(oauth->pendingLinkError(),
                                  std::optional(copy("onboarding.outcome.account_link.error.expired")), hangGuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(*root, "linkError") != nullptr, hangGuardMs);
        EXPECT_FALSE(harness.model().isSignedIn());

        QTest::mouseClick(findVisible<QAbstractButton>(*root, leave), Qt::LeftButton);
        // Checked without waiting: leaving is a local step that drops the requirement and its
        // error together, with no answer from the service to wait for.
        EXPECT_EQ(root->screen(), RootView::Screen::welcome);
        EXPECT_FALSE(oauth->pendingLinkRequirement().has_value());
        EXPECT_FALSE(oauth->pendingLinkError().has_value());
    }
}

TEST_F(AccountLinkFlowTest, ABrowserAccountIsProvenAtItsOwnProvider) {
    arriveWithLink("google");
    auto* main = findVisible<KavrelButton>(*root, "linkMain");
    // Arriving at the link step already used the browser, so the click is measured against the
    // count before it.
    const auto opened = browser->opened.size();
    QTest::mouseClick(main, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(oauth->isWaitingForCallback(), hangGuardMs);
    EXPECT_FALSE(main->isEnabled());  // while the browser sign-in runs
    ASSERT_EQ(browser->opened.size(), opened + 1);
    // The address ends in the existing account's provider. "microsoft", the method being added,
    // here would mean the wrong account was being proven.
    EXPECT_TRUE(browser->opened.back().endsWith(QStringLiteral("google")));
    // No outcome is set for this second sign-in, so the mock answers in its ordinary way and the
    // user ends up signed in.
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=2"));
    QTRY_VERIFY_WITH_TIMEOUT(harness.model().isSignedIn(), hangGuardMs);
}

}  // namespace
}  // namespace kavrel::test
