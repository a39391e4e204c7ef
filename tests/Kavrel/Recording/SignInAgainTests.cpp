#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shell/MainWindowView.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Shared/DiscardRecordingQuestion.hpp"
#include "Kavrel/Features/Dashboard/DashboardBanners.hpp"
#include "Kavrel/Features/Recording/RecordingFlowOverlay.hpp"
#include "Kavrel/Features/Recording/RecoverableErrorView.hpp"
#include "Kavrel/Features/Recording/ShareReviewView.hpp"
#include "Kavrel/Features/Recording/SpeakerReviewView.hpp"
#include "Kavrel/Features/Recording/SuccessView.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/FileRecoveryStore.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/RecordingServer.hpp"
#include "tests/support/TestBackend.hpp"
#include "RecordingFixture.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QTest>
#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

/// The whole window (sign-in screens, main window and the recording flow over it) on the live
/// services against a local backend that can end the session it gave out, as a backend does
/// when the user's session is revoked.
class SignInAgain : public ::testing::Test {
protected:
    TestBackend backend;
    RecordingServer server{backend};
    /// Set: every refresh is refused, the session is over.
    std::shared_ptr<std::atomic<bool>> sessionRevoked = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> signIns = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<ModelHarness> harness;
    AppEnvironment* env = nullptr;
    AppModel* model = nullptr;
    std::unique_ptr<RootView> root;
    /// What the app finds at its launch: a session kept from before, and what an earlier run left
    /// in the data folder.
    std::optional<AuthSession> storedSession;
    std::function<void(const std::filesystem::path&)> earlierRun;

    /// Ann's session as a launch finds it kept, valid until `expiresAt` (seconds since 1970).
    static AuthSession annsKeptSession(double expiresAt) {
        AuthSession kept;
        kept.accessToken = "token-0";
        kept.refreshToken = "refresh-0";
        kept.expiresAt = expiresAt;
        kept.user = AuthUser{"user-1", "ann@example.com", std::nullopt, std::nullopt};
        return kept;
    }

    void SetUp() override {
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        harness = std::make_unique<ModelHarness>(std::map<std::string, std::string>{}, storedSession,
                                                 std::pair{PermissionState::granted, PermissionState::granted},
                                                 LiveBackendAddress{backend.baseURL()}, ModelHarness::RecorderWrap{}, earlierRun);
        env = &harness->env();
        model = &harness->model();
        // Sign-in and refresh, the way the sign-in service answers them; each sign-in gives the
        // same user a new token.
        backend.on("POST", "/auth/v1/token",
                   [revoked = sessionRevoked, signIns = signIns, clock = &harness->clock()](const RecordedRequest& request) {
                       const bool refresh = request.queryValue("grant_type") == "refresh_token";
                       if (refresh && revoked->load()) {
                           return CannedResponse::json(400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})");
                       }
                       if (!refresh) revoked->store(false);
                       const int count = refresh ? signIns->load() : ++*signIns;
                       nlohmann::json answer{
                           {"access_token", "token-" + std::to_string(count) + (refresh ? "-refreshed" : "")},
                           {"refresh_token", "refresh-" + std::to_string(count)},
                           {"expires_at", static_cast<std::int64_t>(secondsSince1970(clock->now())) + 3600},
                           {"user", {{"id", "user-1"}, {"email", "ann@example.com"}}}};
                       return CannedResponse::json(200, answer.dump());
                   });
        root = std::make_unique<RootView>(*model, nullptr, [](AppModel& shown) {
            MainWindowHooks hooks;
            hooks.openLink = [](const QUrl&) { return true; };
            return new MainWindowView(shown, hooks);
        });
        root->resize(980, 720);
        root->show();
        root->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }

    void TearDown() override {
        root.reset();
        endWith(harness);
    }

    RecordingCoordinator& coordinator() { return *env->coordinator(); }
    /// The recording flow over the main window, while it shows.
    RecordingFlowOverlay* overlay() const { return root->findChild<RecordingFlowOverlay*>(); }
    template <typename T>
    T* screen() const {
        auto* shown = overlay();
        return shown ? qobject_cast<T*>(shown->currentScreen()) : nullptr;
    }

    bool reaches(Phase phase, double maxSeconds = 120) {
        const auto there = [&] { return model->phase() == phase; };
        return harness->driveUntil(there, maxSeconds) || ModelHarness::eventually(there);
    }

    /// Types the address and a password into the sign-in screen and presses Return.
    void signInOnScreen() {
        QTRY_COMPARE(root->screen(), RootView::Screen::welcome);
        QTest::mouseClick(findVisible<OnboardingTextButton>(*root, "welcomeEmailLogin"), Qt::LeftButton);
        QTRY_COMPARE(root->screen(), RootView::Screen::emailLogin);
        QTest::keyClicks(findVisible<KavrelLineEdit>(*root, "loginEmailEdit"), QStringLiteral("ann@example.com"));
        auto* password = findVisible<KavrelLineEdit>(*root, "loginPasswordEdit");
        QTest::keyClicks(password, QStringLiteral("een wachtwoord"));
        QTest::keyClick(password, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(model->isSignedIn(), hangGuardMs);
    }
    /// Signs in, records two chunks, stops and confirms the speakers, up to the share review.
    /// `recordingId` is set to the recording's id.
    void recordToTheShareReview(std::string& recordingId) {
        signInOnScreen();
        QTRY_COMPARE(root->screen(), RootView::Screen::mainWindow);
        // The first sign-in on this machine shows what is new; the user reads it and goes on.
        QTRY_VERIFY(findVisible<KavrelButton>(*root, "whatsNewButton") != nullptr);
        QTest::mouseClick(findVisible<KavrelButton>(*root, "whatsNewButton"), Qt::LeftButton);
        QTRY_COMPARE(findVisible<KavrelButton>(*root, "whatsNewButton"), nullptr);
        model->startRecording();
        ASSERT_TRUE(reaches(Phase::recording, 60));
        recordingId = coordinator().currentRecordingId().value_or("");
        ASSERT_TRUE(harness->driveUntil([&] { return server.storedChunks().size() >= 2; }, 30));
        coordinator().stopTapped();
        ASSERT_TRUE(reaches(Phase::stopConfirm));
        BackgroundCall::start(root.get(), [c = env->coordinator()] { c->stopConfirmed(); });
        ASSERT_TRUE(reaches(Phase::speakerReview));
        coordinator().confirmSpeakers();
        ASSERT_TRUE(reaches(Phase::shareReview));
        QTRY_VERIFY(screen<ShareReviewView>() != nullptr);
    }
    /// Signs in, records, stops, confirms the speakers and sends; the backend ends the session
    /// as the finalise begins. `recordingId` is set to the recording's id.
    void recordUntilTheSessionEnds(std::string& recordingId) {
        ASSERT_NO_FATAL_FAILURE(recordToTheShareReview(recordingId));
        auto* share = screen<ShareReviewView>();

        // The backend ends the session: its next call is refused, and so is the refresh after it.
        sessionRevoked->store(true);
        backend.enqueue("POST", "/functions/v1/list-recording-chunks", CannedResponse::json(401, R"({"msg":"JWT expired"})"));
        const auto listsBefore = backend.requests("POST", "/functions/v1/list-recording-chunks").size();
        QTest::mouseClick(share->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(reaches(Phase::errorRecoverable, 30));
        // At once: after the refused list (and the one asked again at once), not by polling on
        // until the wait's no-progress limit, however far the driven clock ran meanwhile.
        EXPECT_LE(backend.requests("POST", "/functions/v1/list-recording-chunks").size() - listsBefore, 2u)
            << "the wait ends at once, not at its no-progress limit";
        ASSERT_TRUE(model->finalizeAwaitsSignIn());
    }

    /// The question before a discard, while it shows.
    KavrelModalHost* discardQuestion() const {
        auto* question = root->findChild<KavrelModalModifier*>(QStringLiteral("discardRecordingQuestion"));
        return question && question->isPresented() ? question->host() : nullptr;
    }
    /// Whether the question on show names `name` in its text.
    bool questionNames(const QString& name) const {
        auto* host = discardQuestion();
        if (!host) return false;
        const auto labels = host->findChildren<KavrelLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](KavrelLabel* label) { return label->text().contains(name); });
    }
    /// Answers the question on show: discard, or keep the recording.
    void answerTheQuestion(bool discard) {
        QTRY_VERIFY(discardQuestion() != nullptr);
        auto* button = findVisible<KavrelButton>(*discardQuestion(), discard ? "discardRecordingConfirm" : "discardRecordingKeep");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(discardQuestion() == nullptr);
    }
    /// The first launch on this machine shows what is new; the user reads it and goes on.
    void readWhatIsNew() {
        QTRY_VERIFY(findVisible<KavrelButton>(*root, "whatsNewButton") != nullptr);
        QTest::mouseClick(findVisible<KavrelButton>(*root, "whatsNewButton"), Qt::LeftButton);
        QTRY_COMPARE(findVisible<KavrelButton>(*root, "whatsNewButton"), nullptr);
    }

    /// The error screen asks for a sign-in, in words and with its action.
    static void expectTheSignInTexts(RecoverableErrorView& view) {
        const auto& copy = KavrelCopy::shared();
        EXPECT_EQ(view.title()->heading()->text(), copy.text("mac.err_signin_title") + QLatin1Char('.'));
        EXPECT_EQ(view.title()->subtitle()->text(), copy.text("mac.err_signin_detail"));
        EXPECT_EQ(view.retryButton()->text(), copy.text("mac.banner_relogin"));
        EXPECT_EQ(view.retryButton()->accessibleName(), copy.text("mac.banner_relogin"));
    }
};

}  // namespace

TEST_F(SignInAgain, ASessionThatEndsBeforeTheFinaliseAsksForASignInAndTheRecordingIsFinishedAfterIt) {
    std::string recordingId;
    ASSERT_NO_FATAL_FAILURE(recordUntilTheSessionEnds(recordingId));
    QTRY_VERIFY(screen<RecoverableErrorView>() != nullptr);
    auto* view = screen<RecoverableErrorView>();
    settleUntilNothingPending();
    expectTheSignInTexts(*view);
    renderScreens(*root, QStringLiteral("recording"), QStringLiteral("error-signin"));
    {
        // In English at the main window's smallest size the whole explanation shows.
        KavrelCopy::shared().setLanguage(QStringLiteral("en"));
        QWidget window;
        window.resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
        auto* english = new RecoverableErrorView(*model, &window);
        english->setGeometry(window.rect());
        window.show();
        settleUntilNothingPending();
        EXPECT_EQ(english->retryButton()->text(), QStringLiteral("Log in again"));
        auto* detail = english->title()->subtitle();
        EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
        const QRect button(english->retryButton()->mapTo(&window, QPoint(0, 0)), english->retryButton()->size());
        EXPECT_TRUE(window.rect().contains(button));
        renderScreens(window, QStringLiteral("recording"), QStringLiteral("error-signin-en"));
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
    }
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));

    // Everything is kept for the next sign-in: the chunks, and nothing sent to be finalised.
    EXPECT_FALSE(env->chunkStore()->storedSequences(recordingId).empty());
    EXPECT_TRUE(server.finalizeBodies().empty());

    // The sign-in action is reached and pressed from the keyboard, and leads to the sign-in.
    ASSERT_TRUE(tabTo(root.get(), view->retryButton()));
    press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isSignedIn(), hangGuardMs);
    EXPECT_EQ(overlay(), nullptr);

    // Signed in again: the recording goes straight on to its finalise with the new session, and
    // nothing is asked again.
    signInOnScreen();
    ASSERT_TRUE(reaches(Phase::success, 120));
    ASSERT_EQ(server.finalizeBodies().size(), 1u);
    EXPECT_EQ(backend.requests("POST", "/functions/v1/finalize-recording").back().header("Authorization"),
              "Bearer token-2");
    EXPECT_FALSE(model->finalizeAwaitsSignIn());
    QTRY_VERIFY(screen<SuccessView>() != nullptr);
}

TEST_F(SignInAgain, BackToTheDashboardKeepsTheRecordingForTheSignInTheDashboardAsksFor) {
    std::string recordingId;
    ASSERT_NO_FATAL_FAILURE(recordUntilTheSessionEnds(recordingId));
    QTRY_VERIFY(screen<RecoverableErrorView>() != nullptr);
    QTest::mouseClick(screen<RecoverableErrorView>()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::idle));
    EXPECT_FALSE(model->finalizeAwaitsSignIn());

    // The dashboard says why, and its action leads to the sign-in.
    QTRY_VERIFY(findVisible<StatusBanner>(*root, "sessionBanner") != nullptr);
    EXPECT_FALSE(env->chunkStore()->storedSequences(recordingId).empty());
    QTest::mouseClick(findVisible<KavrelButton>(*root, "sessionBannerAction"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isSignedIn(), hangGuardMs);

    // After it the recording is taken up again, as after a restart: nothing of it is lost, and
    // what the user already decided (speakers, the share) is not asked again.
    signInOnScreen();
    ASSERT_TRUE(reaches(Phase::success, 120));
    EXPECT_EQ(coordinator().currentRecordingId(), std::optional<std::string>(recordingId));
    ASSERT_EQ(server.finalizeBodies().size(), 1u);
    EXPECT_EQ(backend.requests("POST", "/functions/v1/finalize-recording").back().header("Authorization"),
              "Bearer token-2");
}

namespace {

/// The app starts again after it was killed while recording; the session it kept has ended
/// meanwhile (the backend refuses its refresh).
class SignInAgainAfterRelaunch : public SignInAgain {
protected:
    void SetUp() override {
        sessionRevoked->store(true);
        // Two chunks were cut and reached the server before the kill; the record still says
        // the recording runs, and knows no last chunk.
        server.hold(1);
        server.hold(2);
        earlierRun = [](const std::filesystem::path& dataFolder) {
            ChunkStore chunks(dataFolder);
            for (std::int64_t sequence : {1, 2}) {
                ASSERT_TRUE(chunks.store("rec-1", sequence, std::vector<std::uint8_t>(2048, static_cast<std::uint8_t>(sequence))));
            }
            RecordingManifest record;
            record.recordingId = "rec-1";
            record.stage = RecordingManifest::Stage::active;
            record.startedAt = Date{} + std::chrono::hours(24 * 365 * 56) - std::chrono::minutes(5);
            record.userId = "user-1";
            record.meetingName = "Weekstart";
            FileRecoveryStore(dataFolder).save(record);
        };
        storedSession = annsKeptSession(secondsSince1970(Date{} + std::chrono::hours(24 * 365 * 56)) - 60);  // expired: a refresh is due
        SignInAgain::SetUp();
    }
};

}  // namespace

TEST_F(SignInAgainAfterRelaunch, ARecordingKilledInCaptureAsksForASignInAndIsFinishedAfterIt) {
    // The recording comes back; the speaker names cannot be looked up without a session.
    ASSERT_TRUE(reaches(Phase::speakerReview));
    EXPECT_TRUE(env->sessionManager()->isSessionExpired());
    // The first launch on this machine shows what is new; the user reads it and goes on.
    QTRY_VERIFY(findVisible<KavrelButton>(*root, "whatsNewButton") != nullptr);
    QTest::mouseClick(findVisible<KavrelButton>(*root, "whatsNewButton"), Qt::LeftButton);
    QTRY_COMPARE(findVisible<KavrelButton>(*root, "whatsNewButton"), nullptr);
    QTRY_VERIFY(screen<SpeakerReviewView>() != nullptr);
    ASSERT_TRUE(harness->driveUntil([&] { return !coordinator().isMappingInFlight(); }));
    EXPECT_EQ(coordinator().speakerList().speakers.size(), 1u);  // only the user's own name
    QTest::mouseClick(screen<SpeakerReviewView>()->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::shareReview));
    QTRY_VERIFY(screen<ShareReviewView>() != nullptr);
    // A second later: at once, where "continue" was, the click would end a double-click.
    harness->clock().advance(1);
    QTest::mouseClick(screen<ShareReviewView>()->sendButton(), Qt::LeftButton);

    // Not a retry that cannot succeed: the sign-in state, with its texts and its action.
    ASSERT_TRUE(reaches(Phase::errorRecoverable, 30));
    QTRY_VERIFY(model->finalizeAwaitsSignIn());
    QTRY_VERIFY(screen<RecoverableErrorView>() != nullptr);
    auto* view = screen<RecoverableErrorView>();
    settleUntilNothingPending();
    expectTheSignInTexts(*view);
    renderScreens(*root, QStringLiteral("recording"), QStringLiteral("error-signin-relaunched"));
    EXPECT_TRUE(server.finalizeBodies().empty());
    EXPECT_FALSE(env->chunkStore()->storedSequences("rec-1").empty());

    // The action leads to the sign-in; after it the recording is finished with what was decided,
    // and the names are looked up again.
    harness->clock().advance(1);
    QTest::mouseClick(view->retryButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isSignedIn(), hangGuardMs);
    signInOnScreen();
    ASSERT_TRUE(reaches(Phase::success, 120));
    const auto bodies = server.finalizeBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].at("recording_id"), "rec-1");
    EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), 2);
    EXPECT_EQ(bodies[0].at("participants").size(), 3u);  // the user, Bob and Carla
    EXPECT_EQ(backend.requests("POST", "/functions/v1/finalize-recording").back().header("Authorization"),
              "Bearer token-1");
    // Without a session at the relaunch the server's list could not be had, so both chunks went
    // once more (nothing may be lost); after the sign-in the list showed them held: no third time.
    EXPECT_EQ(server.uploadCounts(), (std::map<std::int64_t, int>{{1, 1}, {2, 1}}));
    QTRY_VERIFY(screen<SuccessView>() != nullptr);
}

TEST_F(SignInAgain, AFinaliseWhoseStateCannotBeReadMayBeSentAnywayFromTheErrorScreen) {
    std::string recordingId;
    ASSERT_NO_FATAL_FAILURE(recordToTheShareReview(recordingId));

    // The finalise gets a gateway's 500 (it may have been carried out), and whether it was cannot
    // be read afterwards.
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(500, R"({"message":"gateway"})"));
    const int tries = RecordingCoordinator::unreadableStatesBeforeSendAnyway;
    for (int i = 0; i < tries; ++i) server.queueStatusAnswer(CannedResponse::json(503, R"({"message":"busy"})"));
    QTest::mouseClick(screen<ShareReviewView>()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::errorRecoverable, 60));
    for (int retry = 1; retry <= tries; ++retry) {
        SCOPED_TRACE(retry);
        QTRY_VERIFY(screen<RecoverableErrorView>() != nullptr);
        EXPECT_TRUE(screen<RecoverableErrorView>()->sendAnywayButton()->isHidden());
        // Each retry a second after the last click, so that it is never the second of a double-click.
        harness->clock().advance(1);
        QTest::mouseClick(screen<RecoverableErrorView>()->retryButton(), Qt::LeftButton);
        ASSERT_TRUE(harness->driveUntil([&] { return server.statusRequests() == retry; }, 60));
        ASSERT_TRUE(reaches(Phase::errorRecoverable, 60));
    }
    EXPECT_TRUE(server.finalizeBodies().empty());

    // Now the screen says why and offers to send it anyway, warning of a second report.
    QTRY_VERIFY(model->finalizeMaySendAnyway());
    QTRY_VERIFY(screen<RecoverableErrorView>() != nullptr);
    auto* view = screen<RecoverableErrorView>();
    settleUntilNothingPending();
    EXPECT_FALSE(view->sendAnywayButton()->isHidden());
    EXPECT_EQ(view->title()->subtitle()->text(), KavrelCopy::shared().text("mac.err_state_unknown_detail"));
    EXPECT_EQ(view->sendAnywayButton()->text(), KavrelCopy::shared().text("mac.err_send_anyway"));
    renderScreens(*root, QStringLiteral("recording"), QStringLiteral("error-send-anyway"));

    harness->clock().advance(1);
    QTest::mouseClick(view->sendAnywayButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::success, 60));
    EXPECT_EQ(server.finalizeBodies().size(), 1u);
    EXPECT_EQ(server.statusRequests(), tries);  // sent without asking once more
    EXPECT_FALSE(model->finalizeMaySendAnyway());
}

namespace {

/// The app starts again after it was killed 2.5 s into a recording, before its first chunk: the
/// record is there, no chunk file. The session kept from before still holds.
class EmptyRecordingAfterRelaunch : public SignInAgain {
protected:
    void SetUp() override {
        earlierRun = [](const std::filesystem::path& dataFolder) {
            RecordingManifest record;
            record.recordingId = "rec-1";
            record.stage = RecordingManifest::Stage::active;
            record.startedAt = Date{} + std::chrono::hours(24 * 365 * 56) - std::chrono::milliseconds(2500);
            record.userId = "user-1";
            FileRecoveryStore(dataFolder).save(record);
        };
        storedSession = annsKeptSession(secondsSince1970(Date{} + std::chrono::hours(24 * 365 * 57)));
        server.setListingUnavailable(listingDown);
        SignInAgain::SetUp();
    }
    /// Whether the server's list of chunks can be had at the relaunch.
    bool listingDown = false;
};

class EmptyRecordingAfterRelaunchWithoutTheList : public EmptyRecordingAfterRelaunch {
protected:
    void SetUp() override {
        listingDown = true;
        EmptyRecordingAfterRelaunch::SetUp();
    }
};

bool noticed(ModelHarness& harness, const char* titleKey) {
    const auto title = KavrelCopy::shared().text(titleKey).toStdString();
    const auto& notices = harness.desktop().notices;
    return std::find(notices.begin(), notices.end(), title) != notices.end();
}

}  // namespace

TEST_F(EmptyRecordingAfterRelaunch, IsDiscardedWithANoticeNotFinishedAsASuccess) {
    ASSERT_TRUE(ModelHarness::eventually([&] { return noticed(*harness, "mac.notify_recovery_empty_title"); }));
    EXPECT_FALSE(FileRecoveryStore(env->dataFolder()).load());
    EXPECT_EQ(model->phase(), Phase::idle);
    EXPECT_TRUE(server.finalizeBodies().empty());
}

TEST_F(EmptyRecordingAfterRelaunchWithoutTheList, IsKeptWithANoticeThatSaysWhyAndCanBeDiscarded) {
    ASSERT_TRUE(ModelHarness::eventually([&] { return noticed(*harness, "mac.notify_recovery_lost_title"); }));
    // Kept apart from the running recording's record, out of the next recording's way.
    EXPECT_FALSE(FileRecoveryStore(env->dataFolder()).load());
    EXPECT_EQ(FileRecoveryStore(env->dataFolder()).kept().size(), 1u);
    EXPECT_EQ(model->phase(), Phase::idle);
    EXPECT_TRUE(server.finalizeBodies().empty());

    // It stays on the dashboard, named, until the user discards it there; the discard asks
    // first, naming it too (the server may hold all of it).
    ASSERT_TRUE(ModelHarness::eventually([&] { return model->unrecoveredRecording(); }));
    readWhatIsNew();
    ASSERT_EQ(model->unrecoveredRecordings().size(), 1u);
    const QString named = DiscardRecordingQuestion::nameOf(model->unrecoveredRecordings().front());
    auto* banner = root->findChild<StatusBanner*>(QStringLiteral("recoveryBanner"));
    ASSERT_NE(banner, nullptr);
    const auto texts = banner->findChildren<KavrelLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](KavrelLabel* text) { return text->text().contains(named); }));
    ASSERT_NE(banner->actionButton(), nullptr);
    EXPECT_EQ(banner->actionButton()->text(), KavrelCopy::shared().text("mac.banner_recovery_discard"));
    const QPointer<StatusBanner> shown(banner);
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(questionNames(named));
    ASSERT_NO_FATAL_FAILURE(answerTheQuestion(false));
    EXPECT_TRUE(model->unrecoveredRecording());
    EXPECT_EQ(FileRecoveryStore(env->dataFolder()).kept().size(), 1u);
    ASSERT_FALSE(shown.isNull());

    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(answerTheQuestion(true));
    ASSERT_TRUE(ModelHarness::eventually([&] { return !model->unrecoveredRecording(); }));
    EXPECT_FALSE(FileRecoveryStore(env->dataFolder()).load());
    EXPECT_TRUE(FileRecoveryStore(env->dataFolder()).kept().empty());
    EXPECT_TRUE(ModelHarness::eventually([&] { return shown.isNull(); }));
    const auto title = KavrelCopy::shared().text("mac.notify_recovery_lost_title").toStdString();
    const auto& notices = harness->desktop().notices;
    EXPECT_EQ(std::count(notices.begin(), notices.end(), title), 1);
}

namespace {

/// The app starts again with two recordings of Ann's kept apart from earlier sign-ins, neither
/// of which can be finished now: their chunk files are gone and the server's list cannot be had.
class TwoUnfinishedRecordingsAfterRelaunch : public SignInAgain {
protected:
    void SetUp() override {
        earlierRun = [](const std::filesystem::path& dataFolder) {
            const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
            FileRecoveryStore store(dataFolder);
            for (const auto& [id, name, startedAgo, ranFor] :
                 {std::tuple{"rec-a", std::optional<std::string>{}, std::chrono::hours(3), std::chrono::seconds(1200)},
                  std::tuple{"rec-b", std::optional<std::string>{"Weekstart"}, std::chrono::hours(1), std::chrono::seconds(95)}}) {
                RecordingManifest record;
                record.recordingId = id;
                record.stage = RecordingManifest::Stage::active;
                record.startedAt = now - startedAgo;
                record.savedAt = record.startedAt + ranFor;
                record.userId = "user-1";
                record.meetingName = name;
                record.refusalTold = true;
                store.keep(record);
            }
        };
        storedSession = annsKeptSession(secondsSince1970(Date{} + std::chrono::hours(24 * 365 * 57)));
        server.setListingUnavailable(true);
        SignInAgain::SetUp();
    }
};

}  // namespace

TEST_F(TwoUnfinishedRecordingsAfterRelaunch, EachHasANoticeNamingItAndItsDiscardTakesOnlyThatOne) {
    // Both were tried at the sign-in and both wait on; each has a notice of its own, oldest first.
    ASSERT_TRUE(ModelHarness::eventually([&] { return model->unrecoveredRecordings().size() == 2; }));
    readWhatIsNew();
    auto* banners = root->findChild<DashboardBanners*>();
    ASSERT_NE(banners, nullptr);
    QTRY_COMPARE(banners->recoveryBanners().size(), std::size_t(2));
    const auto recordings = model->unrecoveredRecordings();
    EXPECT_EQ(recordings[0].recordingId, "rec-a");
    EXPECT_EQ(recordings[1].recordingId, "rec-b");
    EXPECT_EQ(recordings[0].seconds, 1200);
    EXPECT_EQ(recordings[1].seconds, 95);
    for (std::size_t i = 0; i < 2; ++i) {
        const QString named = DiscardRecordingQuestion::nameOf(recordings[i]);
        const auto texts = banners->recoveryBanners()[i]->findChildren<KavrelLabel*>();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](KavrelLabel* text) { return text->text().contains(named); }))
            << named.toStdString();
    }
    EXPECT_TRUE(DiscardRecordingQuestion::nameOf(recordings[1]).contains(QStringLiteral("“Weekstart”")));
    EXPECT_TRUE(DiscardRecordingQuestion::nameOf(recordings[1]).endsWith(QStringLiteral("(1 min 35 s)")));
    EXPECT_TRUE(DiscardRecordingQuestion::nameOf(recordings[0]).startsWith(QStringLiteral("Opname van ")));
    settleUntilNothingPending();
    renderScreens(*root, QStringLiteral("dashboard"), QStringLiteral("recovery-banners-two"));

    // The second one's discard asks about the second one, and takes only that.
    const QPointer<StatusBanner> first(banners->recoveryBanners()[0]);
    QTest::mouseClick(banners->recoveryBanners()[1]->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(questionNames(DiscardRecordingQuestion::nameOf(recordings[1])));
    EXPECT_FALSE(questionNames(DiscardRecordingQuestion::nameOf(recordings[0])));
    settleUntilNothingPending();
    renderScreens(*root, QStringLiteral("dashboard"), QStringLiteral("discard-question"));
    ASSERT_NO_FATAL_FAILURE(answerTheQuestion(true));
    ASSERT_TRUE(ModelHarness::eventually([&] { return model->unrecoveredRecordings().size() == 1; }));
    EXPECT_EQ(model->unrecoveredRecordings()[0].recordingId, "rec-a");
    const auto left = FileRecoveryStore(env->dataFolder()).kept();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].recordingId, "rec-a");
    QTRY_COMPARE(banners->recoveryBanners().size(), std::size_t(1));
    EXPECT_EQ(banners->recoveryBanners()[0], first.data());  // the other notice stays as it was
}

TEST_F(SignInAgain, TheErrorCardDiscardsItsRecordingAfterAskingAndNamingIt) {
    std::string recordingId;
    ASSERT_NO_FATAL_FAILURE(recordToTheShareReview(recordingId));
    // The backend refuses the finalise: the recording cannot be finished now.
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(422, R"({"message":"bad payload"})"));
    QTest::mouseClick(screen<ShareReviewView>()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::errorRecoverable, 60));
    QTRY_VERIFY(screen<RecoverableErrorView>() != nullptr);
    auto* view = screen<RecoverableErrorView>();
    QTRY_VERIFY(model->failedRecording().has_value());
    ASSERT_EQ(model->failedRecording()->recordingId, recordingId);
    QTRY_VERIFY(!view->discardButton()->isHidden());
    settleUntilNothingPending();
    renderScreens(*root, QStringLiteral("recording"), QStringLiteral("error-recoverable-discard"));

    // Asked first, naming the recording; kept, nothing goes.
    const QString named = DiscardRecordingQuestion::nameOf(*model->failedRecording());
    QTest::mouseClick(view->discardButton(), Qt::LeftButton);
    QTRY_VERIFY(questionNames(named));
    settleUntilNothingPending();
    renderScreens(*root, QStringLiteral("recording"), QStringLiteral("error-discard-question"));
    ASSERT_NO_FATAL_FAILURE(answerTheQuestion(false));
    EXPECT_EQ(model->phase(), Phase::errorRecoverable);
    ASSERT_TRUE(FileRecoveryStore(env->dataFolder()).load());
    EXPECT_FALSE(env->chunkStore()->storedSequences(recordingId).empty());

    // Discarded: back on the dashboard, its record and chunk files gone, nothing finalised.
    QTest::mouseClick(view->discardButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(answerTheQuestion(true));
    ASSERT_TRUE(reaches(Phase::idle));
    EXPECT_FALSE(FileRecoveryStore(env->dataFolder()).load());
    EXPECT_TRUE(env->chunkStore()->storedSequences(recordingId).empty());
    EXPECT_TRUE(server.finalizeBodies().empty());
    QTRY_COMPARE(overlay(), nullptr);
}
