/*
 * Runs the browser sign-in from start to outcome against a scripted service and a fake browser. A
 * start prepares the flow on a worker, its address goes to the browser, and a callback sent
 * through the shared router brings a code that a worker exchanges for an outcome. The tests hold
 * back preparations and release them by hand, and they must run the Qt event loop because
 * callbacks and worker answers arrive through it. Calls and log lines are recorded under locks,
 * since workers write them while the test reads. The closing tests cover provider names, the
 * router and the waiting panel by themselves.
 */
#include "Kavrel/Native/AuthOverlayContent.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Onboarding/OAuthErrorSlot.hpp"
#include "Kavrel/Model/OAuthController.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QAbstractButton>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace kavrel;
using kavrel::test::hangGuardMs;

namespace {

/// A sign-in service whose preparation waits until the test lets it answer.
class ScriptedAuthService final : public AuthService {
public:
    // Blocks its worker until a release is available and then uses up exactly one. It counts
    // itself before it waits, which is how a test can tell that the worker has arrived and is
    // being held.
    std::expected<PreparedOAuthFlow, AuthError> prepareOAuth(OAuthProvider provider,
                                                             const std::optional<std::string>&) override {
        std::unique_lock lock(mutex);
        ++prepares;
        changed.notify_all();
        changed.wait(lock, [this] { return releasedPrepares > 0; });
        --releasedPrepares;
        if (failPrepare) {
            return std::unexpected(AuthError(AuthError::Kind::prepareFailed, "down"));
        }
        // The number is read after the wait, so it belongs to this preparation only while no other
        // has begun in the meantime. Tests that expect "verifier-1" or "verifier-4" depend on
        // preparations running one at a time.
        return PreparedOAuthFlow{provider, authorizeURL, "verifier-" + std::to_string(prepares)};
    }
    // Unlike the preparation this does not wait. It returns whatever `nextOutcome` holds, so a
    // test has to set that before it delivers the callback; the value stays in place for later
    // exchanges too.
    std::expected<OAuthOutcome, AuthError> exchangeOAuthCode(const std::string& code,
                                                             const std::string& verifier) override {
        std::lock_guard lock(mutex);
        exchanges.emplace_back(code, verifier);
        return nextOutcome;
    }
    std::expected<AccountLinkConfirmResult, APIError> confirmAccountLink(const std::string& linkToken,
                                                                         const std::optional<std::string>&) override {
        std::lock_guard lock(mutex);
        confirmed.push_back(linkToken);
        return AccountLinkConfirmResult{AccountLinkConfirmResult::Success{}};
    }
    // This and the next three calls give fixed answers and touch no shared field, so they take no
    // lock.
    std::expected<AuthSession, AuthFailure> signIn(const std::string&, const std::string&) override {
        return std::unexpected(AuthFailure(AuthError(AuthError::Kind::invalidCredentials)));
    }
    std::expected<SignUpOutcome, AuthFailure> signUp(const std::string&, const std::string&,
                                                     const std::string&) override {
        return std::unexpected(AuthFailure(AuthError(AuthError::Kind::unknown)));
    }
    std::expected<void, AuthFailure> updateUserMetadata(const std::map<std::string, std::string>&,
                                                        const std::string&) override {
        return {};
    }
    std::expected<AuthSession, AuthFailure> refresh(const std::string&) override {
        return std::unexpected(AuthFailure(AuthError(AuthError::Kind::refreshRejected)));
    }
    // The tokens are kept so that a test can see which session was given up.
    void signOut(const std::string& token) override {
        std::lock_guard lock(mutex);
        signedOut.push_back(token);
    }

    // Releases are counted, not flagged: one given before its preparation arrives is still there
    // when it does, and each lets a single preparation through.
    void releasePrepare() {
        std::lock_guard lock(mutex);
        ++releasedPrepares;
        changed.notify_all();
    }
    int prepareCount() {
        std::lock_guard lock(mutex);
        return prepares;
    }
    // Returns a copy, so the test can compare it after the lock is gone while workers go on
    // recording.
    std::vector<std::pair<std::string, std::string>> exchangeCalls() {
        std::lock_guard lock(mutex);
        return exchanges;
    }
    std::vector<std::string> signedOutTokens() {
        std::lock_guard lock(mutex);
        return signedOut;
    }

    // Guards the counters and the recorded calls. The tests write `authorizeURL` and `nextOutcome`
    // without it, always before the step whose worker reads them.
    std::mutex mutex;
    std::condition_variable changed;
    int prepares = 0;
    int releasedPrepares = 0;
    bool failPrepare = false;
    std::string authorizeURL = "https://auth.example.test/authorize?state=1";
    // By default an exchange succeeds with an empty session, so a test that only cares about the
    // flow's end need not set an outcome.
    OAuthOutcome nextOutcome{OAuthOutcome::Session{AuthSession{}}};
    std::vector<std::pair<std::string, std::string>> exchanges;
    std::vector<std::string> confirmed;
    std::vector<std::string> signedOut;
};

// Only the access token is filled in; it is what tells one session from another in the sign-out
// record.
AuthSession sessionWithToken(const std::string& token) {
    AuthSession session;
    session.accessToken = token;
    return session;
}

class OAuthControllerTest : public ::testing::Test {
protected:
    OAuthControllerTest() {
        // Log entries can come from a worker as well as from the test's thread, hence the lock
        // inside the sink.
        logger->setSink([this](const LogEntry& entry) {
            std::lock_guard lock(logMutex);
            logLines.push_back(entry.message);
        });
        // Callbacks are accepted under the scheme "kavrey". The last function reads `signedIn`
        // when it is called, so a test can switch the field in the middle of a run and the
        // controller sees the new value.
        OAuthController::Dependencies deps{service, cache, logger, browser, [this] { ++broughtToFront; },
                                           OAuthController::CallbackAddress{QStringLiteral("kavrey")}, nullptr,
                                           [this](const QString& address) { unopened.push_back(address); },
                                           [this] { return signedIn; }};
        controller = std::make_unique<OAuthController>(deps);
        controller->setOutcomeHandler([this](const OAuthOutcome& outcome) { outcomes.push_back(outcome); });
    }
    ~OAuthControllerTest() override {
        // Let every preparation still waiting finish, so no worker outlives the service.
        for (int i = 0; i < 4; ++i) {
            // Releases nobody waits for just stay in the count, so the loop may give more than are
            // needed.
            service->releasePrepare();
        }
        controller.reset();
        // The pool is drained here because the service and the log fields are destroyed only after
        // this body; a worker that ran on past that point would use freed objects.
        QThreadPool::globalInstance()->waitForDone(hangGuardMs);
    }

    void waitForPreparation(int count = 1) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->prepareCount() >= count; }, hangGuardMs));
    }
    /// Starts a flow and lets it reach the browser.
    void startAndWait(OAuthProvider provider = OAuthProvider::google) {
        // Earlier flows in the same test have already raised the count, so the wait is for one
        // more than before. Waiting for 1 would return at once on a second flow.
        const int before = service->prepareCount();
        controller->start(provider);
        waitForPreparation(before + 1);
        service->releasePrepare();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isWaitingForCallback(); }, hangGuardMs));
    }
    // Routing only queues the address; running the event loop then calls the handler. On return
    // the controller has seen the callback, but an exchange it started may still be under way.
    void deliver(const QString& url) {
        OAuthURLRouter::shared().route(url);
        QCoreApplication::processEvents();
    }
    /// Delivers the browser's `callback` to the first flow: its `code` is exchanged with that
    /// flow's verifier, and the one session that comes back is handed on.
    void expectSignedInBy(const QString& callback, const std::string& code) {
        service->nextOutcome = OAuthOutcome{OAuthOutcome::Session{sessionWithToken("token")}};
        deliver(callback);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
        // Comparing the whole list also shows that no second exchange took place. The fixed
        // "verifier-1" is why this helper fits only the first flow of a test.
        EXPECT_EQ(service->exchangeCalls(), (std::vector<std::pair<std::string, std::string>>{{code, "verifier-1"}}));
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_TRUE(outcomes[0].is<OAuthOutcome::Session>());
    }
    // Counts lines equal to the whole text, not lines containing it.
    int logCount(const std::string& line) {
        std::lock_guard lock(logMutex);
        return static_cast<int>(std::count(logLines.begin(), logLines.end(), line));
    }

    std::shared_ptr<ScriptedAuthService> service = std::make_shared<ScriptedAuthService>();
    // Shared with the controller, so a test can put a prepared flow in before the start.
    std::shared_ptr<OAuthPrepareCache> cache = std::make_shared<OAuthPrepareCache>();
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(std::make_shared<SystemClock>(), 100);
    std::shared_ptr<FakeBrowserOpener> browser = std::make_shared<FakeBrowserOpener>();
    std::unique_ptr<OAuthController> controller;
    std::vector<OAuthOutcome> outcomes;
    int broughtToFront = 0;
    bool signedIn = false;
    std::vector<QString> unopened;  // the addresses the main window offered to copy
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

TEST_F(OAuthControllerTest, AFlowOpensTheBrowserAndACallbackSignsIn) {
    controller->start(OAuthProvider::google);
    EXPECT_TRUE(controller->isAuthInProgress());
    // While the preparation is held there is nothing to do in a browser yet, so the panel is not
    // up; it appears once the flow waits for its callback.
    EXPECT_EQ(controller->overlay().panel(), nullptr);
    waitForPreparation();
    service->releasePrepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isWaitingForCallback(); }, hangGuardMs));
    ASSERT_NE(controller->overlay().panel(), nullptr);
    EXPECT_EQ(browser->opened, std::vector<QString>{QStringLiteral("https://auth.example.test/authorize?state=1")});

    // Three rules in one address: the code may follow other parameters, "%2F" is decoded so
    // "abc%2F1" becomes "abc/1", and the first of two codes wins.
    expectSignedInBy(QStringLiteral("kavrey://auth/callback?state=x&code=abc%2F1&code=second"), "abc/1");
    EXPECT_EQ(controller->overlay().panel(), nullptr);
    EXPECT_TRUE(controller->statusText().isEmpty());
    EXPECT_GE(broughtToFront, 1);
}

// With no browser to open the sign-in, the panel says so and the main window offers the address
// to copy; the flow keeps waiting, so the address opened by hand still signs in.
TEST_F(OAuthControllerTest, WhenNoBrowserOpensTheAddressIsOfferedAndTheFlowStillSignsIn) {
    const QString address = QStringLiteral("https://auth.example.test/authorize?state=1");
    // The fake holds its failure back until tellFailures is called, which lets the test look at
    // the panel between the opening and the desktop's answer.
    browser->failing = true;
    startAndWait();
    ASSERT_EQ(browser->opened, std::vector<QString>{address});
    // Until the desktop has answered, the panel asks to go on in the browser.
    EXPECT_EQ(controller->overlay().subtitle(), copy("mac.auth_browser_hint"));
    // Taken just before the failure is reported, so the later comparison counts only what the
    // failure itself caused.
    const int fronted = broughtToFront;
    browser->tellFailures();
    EXPECT_TRUE(controller->browserFailed());
    EXPECT_EQ(unopened, std::vector<QString>{address});
    EXPECT_EQ(controller->overlay().title(), copy("mac.auth_browser_failed"));
    EXPECT_EQ(controller->overlay().subtitle(), copy("mac.auth_browser_failed_hint"));
    ASSERT_NE(controller->overlay().content(), nullptr);
    EXPECT_EQ(controller->overlay().content()->subtitle(), copy("mac.auth_browser_failed_hint"));
    EXPECT_GT(broughtToFront, fronted);
    EXPECT_TRUE(controller->isWaitingForCallback());
    EXPECT_EQ(logCount("no browser opened for the sign-in; its address is offered to copy"), 1);

    // This has to come before the second flow below, because the helper expects the first flow's
    // verifier and exactly one outcome.
    expectSignedInBy(QStringLiteral("kavrey://auth/callback?code=by-hand"), "by-hand");
    EXPECT_FALSE(controller->browserFailed());

    // A desktop that answers only after the user cancelled changes nothing any more.
    startAndWait();
    controller->cancelFlow();
    browser->tellFailures();
    // The one address is still that of the first flow; the cancelled flow added none.
    EXPECT_EQ(unopened.size(), 1u);
    EXPECT_FALSE(controller->browserFailed());
    EXPECT_EQ(controller->overlay().panel(), nullptr);
}

TEST_F(OAuthControllerTest, CancelDuringThePreparationKeepsTheLatePreparationFromOpeningTheBrowser) {
    controller->start(OAuthProvider::microsoft);
    waitForPreparation();
    // The worker is still blocked in its preparation here, so the cancel has to end the flow
    // without waiting for it.
    controller->cancelFlow();
    EXPECT_FALSE(controller->isAuthInProgress());
    service->releasePrepare();
    // The worker must have finished and its answer been handled before the browser is checked.
    // Otherwise the empty list would only show that the answer had not come yet.
    QThreadPool::globalInstance()->waitForDone(hangGuardMs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (outcomes.size()) == (std::size_t(1)); }, hangGuardMs));
    EXPECT_TRUE(outcomes[0].is<OAuthOutcome::Cancelled>());
    EXPECT_TRUE(browser->opened.empty());
    EXPECT_EQ(controller->overlay().panel(), nullptr);
    // A callback now belongs to no flow.
    deliver(QStringLiteral("kavrey://auth/callback?code=late"));
    EXPECT_TRUE(service->exchangeCalls().empty());
}

TEST_F(OAuthControllerTest, ACallbackWhilePreparingOrForAnotherAddressIsIgnored) {
    controller->start(OAuthProvider::google);
    waitForPreparation();
    // At this point the flow has no verifier to exchange a code with. The early callback must
    // neither be used nor end the flow, which still goes on to the browser.
    deliver(QStringLiteral("kavrey://auth/callback?code=early"));
    service->releasePrepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isWaitingForCallback(); }, hangGuardMs));
    // Scheme, host and path each have to match exactly; every address here differs from the
    // expected one in at least one of them.
    const QString foreign[] = {
        QStringLiteral("KAVREY://auth/callback?code=1"),   // scheme in other letter case
        QStringLiteral("kavrel-mac://auth/callback?code=1"),
        QStringLiteral("https://auth/callback?code=1"),
        QStringLiteral("kavrey://evil/callback?code=1"),
        QStringLiteral("kavrey://auth/other?code=1"),
    };
    for (const QString& url : foreign) {
        deliver(url);
    }
    EXPECT_TRUE(controller->isWaitingForCallback());
    EXPECT_TRUE(service->exchangeCalls().empty());
    // Ignored addresses do not pull the window forward either, and that includes the early one.
    EXPECT_EQ(broughtToFront, 0);
}

TEST_F(OAuthControllerTest, ASecondCallbackIsLoggedAndIgnored) {
    startAndWait();
    // Both arrive before the exchange can answer.
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=one"));
    // The line above only queued its address, so this call runs the event loop for both. The
    // second is handled while the first one's exchange has no handled answer yet, which is what
    // makes it a duplicate.
    deliver(QStringLiteral("kavrey://auth/callback?code=one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
    EXPECT_EQ(service->exchangeCalls().size(), 1u);
    EXPECT_EQ(logCount("duplicate oauth callback ignored"), 1);
    // After the flow no sign-in waits for it: nothing is exchanged or handed on.
    deliver(QStringLiteral("kavrey://auth/callback?code=one"));
    EXPECT_EQ(logCount("duplicate oauth callback ignored"), 1);
    EXPECT_EQ(logCount("oauth callback ignored: no sign-in is waiting for it"), 1);
    EXPECT_EQ(service->exchangeCalls().size(), 1u);
    EXPECT_EQ(outcomes.size(), 1u);
}

// A callback that comes when no sign-in waits (after "Annuleren", a restart or a sign-out) is
// logged, and the user is brought to the sign-in screen, which says to start again.
TEST_F(OAuthControllerTest, ALateCallbackIsLoggedAndTheUserToldToStartAgain) {
    const QString told = copy("mac.auth_callback_not_waiting");
    ASSERT_FALSE(told.isEmpty());
    // The slot gets a plain pointer to the controller. Being a local, it is destroyed before the
    // fixture lets the controller go.
    OAuthErrorSlot slot(controller.get());
    // Looks through the labels that exist at the moment of the call, because the slot replaces its
    // card when the error changes.
    const auto slotShows = [&](const QString& text) {
        for (const KavrelLabel* label : slot.findChildren<KavrelLabel*>()) {
            if (label->text() == text) return true;
        }
        return false;
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        QString callback;
    };
    // The rows share one controller and run in this order. The restart row has to stay first, as
    // it relies on no flow having been started.
    const Case cases[] = {
        {"after a restart: nothing ever started", [] {}, QStringLiteral("kavrey://auth/callback?code=old")},
        {"after a cancel",
         [&] {
             startAndWait();
             controller->cancelFlow();
         },
         QStringLiteral("kavrey://auth/callback?code=late")},
        {"after a finished sign-in", [&] {
             startAndWait();
             deliver(QStringLiteral("kavrey://auth/callback?code=first"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
         },
         QStringLiteral("kavrey://auth/callback?code=again")},
        {"malformed, after a cancel",
         [&] {
             startAndWait();
             controller->cancelFlow();
         },
         QStringLiteral("kavrey://auth/callback?code=%zz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // These starting values are read after the row's preparation, since a finished sign-in
        // adds an exchange of its own.
        const auto exchanges = service->exchangeCalls().size();
        const int lines = logCount("oauth callback ignored: no sign-in is waiting for it");
        const int fronted = broughtToFront;
        // Clears the message of the previous row, so that the one found below can only come from
        // this row's callback.
        controller->setLastError(std::nullopt);
        ASSERT_FALSE(slotShows(told));

        deliver(c.callback);
        EXPECT_EQ(service->exchangeCalls().size(), exchanges);
        EXPECT_FALSE(controller->isAuthInProgress());
        // The "%zz" row expects this line too: when no flow waits, that is reported first and the
        // broken escape does not matter.
        EXPECT_EQ(logCount("oauth callback ignored: no sign-in is waiting for it"), lines + 1);
        ASSERT_TRUE(controller->lastError());
        EXPECT_EQ(shownMessage(*controller->lastError()), told);
        EXPECT_GT(broughtToFront, fronted);
        QCoreApplication::processEvents();  // the slot swaps its card later
        EXPECT_TRUE(slotShows(told));
    }
    // A new sign-in starts without the word.
    startAndWait();
    EXPECT_FALSE(controller->lastError());
    controller->cancelFlow();

    // Signed in there is no sign-in screen to say it on: it is logged, and nothing is kept for
    // the sign-in screen that a later sign-out shows.
    signedIn = true;
    // Reads new starting values because the rows above have already logged this line several
    // times.
    const int lines = logCount("oauth callback ignored: no sign-in is waiting for it");
    const int fronted = broughtToFront;
    deliver(QStringLiteral("kavrey://auth/callback?code=while-signed-in"));
    EXPECT_EQ(logCount("oauth callback ignored: no sign-in is waiting for it"), lines + 1);
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(broughtToFront, fronted);
    QCoreApplication::processEvents();
    EXPECT_FALSE(slotShows(told));
}

// A callback that cannot be read, or whose code is longer than any code, ends the sign-in that
// waits for it with the error, instead of leaving it waiting.
TEST_F(OAuthControllerTest, AMalformedOrOversizedCallbackEndsTheWaitingSignInWithTheError) {
    // The limit applies to the decoded code in UTF-8 bytes. In the last row 4095 letters plus
    // "%C3%A9" make 4096 characters but 4097 bytes, because the escapes decode to one letter of
    // two bytes, and so the code is refused.
    const QString longest(OAuthController::maxCodeBytes, QLatin1Char('c'));
    struct Case {
        const char* name;
        QString callback;
        std::string logged;
    };
    const Case cases[] = {
        {"a broken escape", QStringLiteral("kavrey://auth/callback?code=%zz"), "oauth callback refused: the address is malformed"},
        {"cut inside an escape", QStringLiteral("kavrey://auth/callback?code=ab%2"), "oauth callback refused: the address is malformed"},
        {"a blank in the code", QStringLiteral("kavrey://auth/callback?code=a b"), "oauth callback refused: the address is malformed"},
        {"a code one byte too long", QStringLiteral("kavrey://auth/callback?code=") + longest + QLatin1Char('c'),
         "oauth callback refused: its code is longer than 4096 bytes"},
        {"a code whose escapes make it too long", QStringLiteral("kavrey://auth/callback?code=") + longest.left(4095) + QStringLiteral("%C3%A9"),
         "oauth callback refused: its code is longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal ends its flow, so every row needs a new one to be refused in.
        startAndWait();
        // Several rows expect the same log line, so the check below is for one more than before
        // and not for a total.
        const int lines = logCount(c.logged);
        deliver(c.callback);
        // No waiting is needed: the address is refused while it is being handled, without a worker
        // taking part.
        EXPECT_FALSE(controller->isAuthInProgress());
        ASSERT_TRUE(controller->lastError());
        EXPECT_EQ(controller->lastError()->code, OAuthErrorCode::codeInvalidOrConsumed);
        EXPECT_EQ(controller->overlay().panel(), nullptr);
        EXPECT_EQ(logCount(c.logged), lines + 1);
        EXPECT_TRUE(service->exchangeCalls().empty());
    }
    // A code of the longest length is exchanged.
    startAndWait();
    deliver(QStringLiteral("kavrey://auth/callback?code=") + longest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
    // A single exchange in the whole test also confirms that none of the refused codes was sent.
    ASSERT_EQ(service->exchangeCalls().size(), 1u);
    EXPECT_EQ(service->exchangeCalls()[0].first, longest.toStdString());
}

TEST_F(OAuthControllerTest, ACallbackWithoutAUsableCodeEndsTheFlow) {
    // No query at all, a name in other letter case, and a name without "=" are each treated as
    // having no code. The last differs from "code=", which carries an empty one.
    const QString urls[] = {
        QStringLiteral("kavrey://auth/callback"),
        QStringLiteral("kavrey://auth/callback?Code=abc"),
        QStringLiteral("kavrey://auth/callback?code"),
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        startAndWait();
        deliver(url);
        EXPECT_FALSE(controller->isAuthInProgress());
        ASSERT_TRUE(controller->lastError());
        EXPECT_EQ(controller->lastError()->code, OAuthErrorCode::codeInvalidOrConsumed);
        EXPECT_EQ(controller->overlay().panel(), nullptr);
    }
    // An empty value is a code.
    startAndWait();
    deliver(QStringLiteral("kavrey://auth/callback?code="));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
    ASSERT_EQ(service->exchangeCalls().size(), 1u);
    EXPECT_EQ(service->exchangeCalls()[0].first, "");
    // The three flows above used up the first three preparations, so this is the fourth. Its
    // exchange is nevertheless the first in the list, since those flows never got that far.
    EXPECT_EQ(service->exchangeCalls()[0].second, "verifier-4");
}

TEST_F(OAuthControllerTest, OnlyHttpsAddressesAreOpened) {
    service->authorizeURL = "javascript:alert(1)";
    // The steps are written out because startAndWait expects the flow to reach the browser, and
    // this one ends before that.
    controller->start(OAuthProvider::google);
    waitForPreparation();
    service->releasePrepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
    EXPECT_TRUE(browser->opened.empty());
    ASSERT_TRUE(controller->lastError());
    EXPECT_EQ(controller->lastError()->code, OAuthErrorCode::oauthFailed);

    // The backend's redirect outcome is opened only when it is https.
    service->authorizeURL = "https://auth.example.test/a";
    service->nextOutcome = OAuthOutcome{OAuthOutcome::ExternalRedirect{"file:///etc/passwd"}};
    startAndWait();
    deliver(QStringLiteral("kavrey://auth/callback?code=c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
    // A redirect target arrives only after the exchange, when the sign-in page has already been
    // opened, so the check looks at what the browser refused and not at an empty list of opened
    // addresses.
    EXPECT_EQ(browser->refused, std::vector<QString>{QStringLiteral("file:///etc/passwd")});
}

TEST_F(OAuthControllerTest, AStartWhileRunningChangesNothingAndAKeptFlowSkipsTheBackend) {
    // Placed in the cache before the start, which then needs no worker: the flow is waiting for
    // its callback as soon as start returns.
    cache->store(PreparedOAuthFlow{OAuthProvider::google, "https://kept.example.test/", "kept-verifier"});
    controller->start(OAuthProvider::google);
    EXPECT_TRUE(controller->isWaitingForCallback());
    EXPECT_EQ(service->prepareCount(), 0);
    const QString status = controller->statusText();
    // Another provider is chosen on purpose, so that a restart or a switch would show in the
    // status text or the preparation count.
    controller->start(OAuthProvider::microsoft);
    EXPECT_EQ(controller->statusText(), status);
    EXPECT_EQ(service->prepareCount(), 0);
    deliver(QStringLiteral("kavrey://auth/callback?code=k"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuthInProgress(); }, hangGuardMs));
    // The verifier must come from the kept flow, because the code belongs to the address that was
    // prepared together with it.
    EXPECT_EQ(service->exchangeCalls()[0].second, "kept-verifier");
}

TEST_F(OAuthControllerTest, ALateExchangeAfterCancelSignsItsSessionOut) {
    startAndWait();
    service->nextOutcome = OAuthOutcome{OAuthOutcome::Session{sessionWithToken("late-token")}};
    // The exchange runs on a worker; cancel before its answer is handled here.
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=z"));
    QCoreApplication::processEvents();  // delivers the callback; the answer is still queued
    controller->cancelFlow();
    // The exchange succeeded although the user had cancelled. Its session is signed out instead of
    // being left valid with nobody using it, and the token proves that it is this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->signedOutTokens() == std::vector<std::string>{"late-token"}; }, hangGuardMs));
    // Only the cancel is reported as an outcome; the late session is not handed on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (outcomes.size()) == (std::size_t(1)); }, hangGuardMs));
    EXPECT_TRUE(outcomes[0].is<OAuthOutcome::Cancelled>());
}

TEST_F(OAuthControllerTest, AnAccountLinkIsProvenByTheNextSignIn) {
    // Names the link token, the two providers and the account's address. The exchange returns this
    // instead of a session, and the controller keeps it as the pending link.
    AccountLinkRequirement requirement{"link-1", "google", "microsoft", "a@example.test", std::nullopt};
    service->nextOutcome = OAuthOutcome{OAuthOutcome::AccountLinkRequired{requirement}};
    startAndWait(OAuthProvider::microsoft);
    deliver(QStringLiteral("kavrey://auth/callback?code=1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->pendingLinkRequirement().has_value(); }, hangGuardMs));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].is<OAuthOutcome::AccountLinkRequired>());

    service->nextOutcome = OAuthOutcome{OAuthOutcome::Session{sessionWithToken("proof")}};
    controller->startLinkOAuth();
    // The second flow begins through startLinkOAuth and not through start, so the helper cannot be
    // used and its preparation is awaited by number.
    waitForPreparation(2);
    service->releasePrepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isWaitingForCallback(); }, hangGuardMs));
    deliver(QStringLiteral("kavrey://auth/callback?code=2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (outcomes.size()) == (std::size_t(2)); }, hangGuardMs));
    EXPECT_TRUE(outcomes[1].is<OAuthOutcome::Session>());
    // A proven link is used up, so a later sign-in is not taken as proof for it again.
    EXPECT_FALSE(controller->pendingLinkRequirement());

    // Without a pending link the password proof answers at once.
    std::optional<QString> answer;
    // The pending link was cleared above, so the answer is given before the call returns and can
    // be compared without running the event loop.
    controller->linkWithPassword(QStringLiteral("pw"), [&](std::optional<QString> text) { answer = text; });
    EXPECT_EQ(answer, KavrelCopy::shared().text("mac.auth_link_session_expired"));
}

TEST(OAuthNames, ProviderNamesMapIgnoringCase) {
    // Known names are matched in any letter case, "AZURE" giving "Microsoft". An unknown name is
    // shown as it came, but it maps to no provider.
    EXPECT_EQ(OAuthController::displayName(QStringLiteral("AZURE")), QStringLiteral("Microsoft"));
    EXPECT_EQ(OAuthController::displayName(QStringLiteral("Okta")), QStringLiteral("Okta"));
    EXPECT_EQ(OAuthController::oauthProvider(QStringLiteral("Google")), OAuthProvider::google);
    EXPECT_EQ(OAuthController::oauthProvider(QStringLiteral("sso")), std::nullopt);
}

TEST(OAuthURLRouterTest, AddressesArriveInOrderAndOnlyWithAHandler) {
    std::vector<QString> received;
    OAuthURLRouter::shared().setHandler({});
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://lost"));
    // Runs the event loop while no handler is set. The first address is then dropped, and the
    // later list shows it is not saved for the next handler.
    QCoreApplication::processEvents();
    OAuthURLRouter::shared().setHandler([&](const QString& url) { received.push_back(url); });
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://one"));
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://two"));
    // Still empty, because routing never calls the handler directly; both addresses arrive in the
    // next round of the event loop.
    EXPECT_TRUE(received.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<QString>{QStringLiteral("kavrey://one"), QStringLiteral("kavrey://two")}));
    // The handler refers to a local of this test, so it must be removed before that local goes
    // away, or a later address would write to freed memory.
    OAuthURLRouter::shared().setHandler({});
}

TEST(AuthOverlayPanelTest, OnePanelThatFollowsItsTextsAndStaysAt300Points) {
    AuthOverlayPanelController overlay;
    int firstCancels = 0;
    int secondCancels = 0;
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), [&] { ++firstCancels; });
    // A QPointer turns null when the panel is deleted, which lets the test ask about the old panel
    // after it has been hidden.
    QPointer<FloatingClickablePanel> panel = overlay.panel();
    ASSERT_NE(panel, nullptr);
    const QRect frame = FloatingClickablePanel::mainScreenVisibleFrame();
    EXPECT_EQ(panel->width(), 300);
    // The panel sits in the top right corner, 16 points from the right edge and 12 from the top of
    // the usable screen area.
    EXPECT_EQ(panel->geometry().right(), frame.right() - 16);
    EXPECT_EQ(panel->y(), frame.y() + 12);
    const int shortHeight = panel->height();
    // The 14 placeholders become 14 times "lange tekst ", or 168 characters. The text has to wrap
    // at the fixed width, so the panel can only grow in height.
    overlay.show(QStringLiteral("Bezig met inloggen…"), QString(14, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("lange tekst ")),
                 [&] { ++secondCancels; });
    EXPECT_EQ(overlay.panel(), panel.data());
    EXPECT_EQ(overlay.content()->title(), QStringLiteral("Bezig met inloggen…"));
    EXPECT_EQ(panel->width(), 300);
    EXPECT_GT(panel->height(), shortHeight);
    test::renderScreens(*panel, QStringLiteral("native"), QStringLiteral("auth-waiting-long"));
    // Showing again replaces the cancel action along with the texts, so the click must reach the
    // second one only.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(overlay.content()->cancelButton()), Qt::LeftButton);
    EXPECT_EQ(firstCancels, 0);
    EXPECT_EQ(secondCancels, 1);
    overlay.hide();
    // Hiding a panel that is already hidden has no effect.
    overlay.hide();
    EXPECT_EQ(overlay.panel(), nullptr);
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), {});
    ASSERT_NE(overlay.panel(), nullptr);
    // The old panel may or may not still exist after hiding. If it does, the new one with its
    // short text must not be taller; if not, a bound of 10000 takes its place.
    EXPECT_LT(overlay.panel()->height(), panel ? panel->height() + 1 : 10000);
    test::renderScreens(*overlay.panel(), QStringLiteral("native"), QStringLiteral("auth-waiting"));
}

}  // namespace
