#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"
#include "tests/KavrelCore/Coordinator/CoordinatorSendFlow.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

constexpr const char* finalizePath = "/functions/v1/finalize-recording";

/// "Opnieuw proberen", and waits until the pipeline it runs has ended.
void retryTheFinalise(CoordinatorHarness& h) {
    auto retried = h.inBackground([&] { h.coordinator->retryFinalize(); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(retried); }));
}

/// The way back after a session that ended: a sign-out, a new session and a sign-in.
void signInAfterTheSessionEnded(CoordinatorHarness& h) {
    h.signInAnew("new-token");
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
              RecordingCoordinator::RecoveryDecision::openedFinalizeFlow());
    ASSERT_TRUE(h.driveUntil([&] { return h.coordinator->phase() == Phase::success; }));
}

}  // namespace

TEST(CoordinatorFinalizeOnce, AFinaliseIsSentAgainOnlyWhenTheBackendShowsItNeverTookTheFirst) {
    const TransportError dropped{TransportError::Kind::failed, "connection reset by peer"};
    const TransportError timedOut{TransportError::Kind::timedOut, "operation timed out"};
    struct Case {
        const char* name;
        /// How the first finalise ends.
        std::function<void(CoordinatorHarness&)> firstFinalise;
        /// From the error the first one left to the success screen.
        std::function<void(CoordinatorHarness&)> onToSuccess;
        std::size_t finalisesSent;  ///< requests that reached the backend, the first included
        int statusAsked;
    };
    const auto losesItsAnswer = [](TransportError failure, bool reachesServer) {
        return [failure, reachesServer](CoordinatorHarness& h) {
            h.http->loseNext(finalizePath, 1, failure, reachesServer);
        };
    };
    const std::vector<Case> cases{
        // The backend carried it out: the retry goes on as after its answer.
        {"answer lost, the state is past recording", losesItsAnswer(dropped, true), retryTheFinalise, 1, 1},
        {"timed out, the state is past recording", losesItsAnswer(timedOut, true), retryTheFinalise, 1, 1},
        // It never arrived: the state still says recording, so it is sent again.
        {"request lost, the state is recording", losesItsAnswer(dropped, false), retryTheFinalise, 1, 1},
        // A server error says as little as a lost answer: a gateway gives one while the function
        // runs on. The state tells whether it was carried out.
        {"processed, answered 504, the state is past recording",
         [](CoordinatorHarness& h) { h.server.answerFinalizesWith(504); }, retryTheFinalise, 1, 1},
        {"answered 500, the state is recording",
         [](CoordinatorHarness& h) {
             h.backend.enqueue("POST", finalizePath, CannedResponse::json(500, R"({"message":"boom"})"));
         },
         retryTheFinalise, 1, 1},
        // A refusal says the backend did not take it: no need to ask.
        {"answered 422",
         [](CoordinatorHarness& h) {
             h.backend.enqueue("POST", finalizePath, CannedResponse::json(422, R"({"message":"bad payload"})"));
         },
         retryTheFinalise, 1, 0},
        // Without the state nothing is sent; the next retry can tell.
        {"answer lost, the state cannot be had", losesItsAnswer(dropped, true),
         [](CoordinatorHarness& h) {
             h.server.queueStatusAnswer(CannedResponse::json(503, R"({"message":"busy"})"));
             retryTheFinalise(h);
             ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
             EXPECT_FALSE(h.coordinator->awaitsSignIn());
             EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
             retryTheFinalise(h);
         },
         1, 2},
        // The session ended meanwhile: only a new sign-in can ask, and then it does.
        {"answer lost, then the session ends", losesItsAnswer(dropped, true),
         [](CoordinatorHarness& h) {
             h.tokens->setCurrent(std::nullopt);
             retryTheFinalise(h);
             ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
             EXPECT_TRUE(h.coordinator->awaitsSignIn());
             signInAfterTheSessionEnded(h);
         },
         1, 1},
        // The mark outlives the app: after a relaunch the backend is asked first too.
        {"answer lost, then the app ends", losesItsAnswer(dropped, true),
         [](CoordinatorHarness& h) {
             ASSERT_TRUE(h.record());
             EXPECT_TRUE(h.record()->finalizeUnconfirmed);
             h.killAndRelaunch();
             h.coordinator->sessionDidSignIn();
             EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"),
                       RecordingCoordinator::RecoveryDecision::openedFinalizeFlow());
             ASSERT_TRUE(h.driveUntil([&] { return h.coordinator->phase() == Phase::success; }));
         },
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        c.firstFinalise(h);
        ASSERT_NO_FATAL_FAILURE(recordAndSend(h, 2));
        ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
        EXPECT_FALSE(h.coordinator->awaitsSignIn());

        ASSERT_NO_FATAL_FAILURE(c.onToSuccess(h));
        EXPECT_EQ(h.coordinator->phase(), Phase::success);
        EXPECT_EQ(h.server.finalizeBodies().size(), c.finalisesSent);
        EXPECT_EQ(h.server.statusRequests(), c.statusAsked);
        EXPECT_FALSE(h.record());
        EXPECT_TRUE(h.chunkStore->storedSequences("rec-1").empty());
        EXPECT_TRUE(CoordinatorHarness::eventually([&] { return h.successHookCalls().size() == 1; }));
    }
}

TEST(CoordinatorFinalizeOnce, AFinaliseRefusedWithASessionThatCannotBeRenewedAsksForASignIn) {
    CoordinatorHarness h;
    h.backend.on("POST", finalizePath, [tokens = h.tokens](const RecordedRequest&) {
        tokens->setCurrent(std::nullopt);  // the refresh after it is refused too: the session is over
        return CannedResponse::json(401, R"({"msg":"JWT expired"})");
    });
    ASSERT_NO_FATAL_FAILURE(recordAndSend(h, 2));
    EXPECT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    EXPECT_TRUE(h.coordinator->awaitsSignIn());
    // Refused, so not taken: the next finalise needs no question first.
    ASSERT_TRUE(h.record());
    EXPECT_FALSE(h.record()->finalizeUnconfirmed);
}

TEST(CoordinatorFinalizeOnce, AfterStatesThatCannotBeReadTheUserMaySendAnyway) {
    CoordinatorHarness h;
    h.http->loseNext(finalizePath, 1, TransportError{TransportError::Kind::failed, "connection reset by peer"}, false);
    ASSERT_NO_FATAL_FAILURE(recordAndSend(h, 2));
    ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    EXPECT_FALSE(h.coordinator->canSendFinalizeAnyway());
    h.coordinator->sendFinalizeAnyway();  // not offered yet: nothing happens
    EXPECT_EQ(h.coordinator->phase(), Phase::errorRecoverable);

    // The state keeps failing: each retry asks, sends nothing and ends in the error again; after
    // the third the choice is offered.
    for (int retry = 1; retry <= RecordingCoordinator::unreadableStatesBeforeSendAnyway; ++retry) {
        SCOPED_TRACE(retry);
        EXPECT_FALSE(h.coordinator->canSendFinalizeAnyway());
        h.server.queueStatusAnswer(CannedResponse::json(503, R"({"message":"busy"})"));
        ASSERT_NO_FATAL_FAILURE(retryTheFinalise(h));
        ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
        EXPECT_EQ(h.server.statusRequests(), retry);
    }
    EXPECT_TRUE(h.server.finalizeBodies().empty());  // the first never arrived
    EXPECT_TRUE(h.coordinator->canSendFinalizeAnyway());

    h.server.queueStatusAnswer(CannedResponse::json(503, R"({"message":"busy"})"));  // not asked any more
    auto sent = h.inBackground([&] { h.coordinator->sendFinalizeAnyway(); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(sent); }));
    EXPECT_EQ(h.coordinator->phase(), Phase::success);
    EXPECT_EQ(h.server.finalizeBodies().size(), 1u);
    EXPECT_EQ(h.server.statusRequests(), RecordingCoordinator::unreadableStatesBeforeSendAnyway);
    EXPECT_TRUE(h.diagnosticsHold("its report may come twice"));
    EXPECT_FALSE(h.record());
}

TEST(CoordinatorFinalizeOnce, TheCountTowardsSendingAnywaySurvivesARelaunch) {
    CoordinatorHarness h;
    h.http->loseNext(finalizePath, 1, TransportError{TransportError::Kind::failed, "connection reset by peer"}, false);
    ASSERT_NO_FATAL_FAILURE(recordAndSend(h, 2));
    const int before = RecordingCoordinator::unreadableStatesBeforeSendAnyway - 1;
    for (int retry = 1; retry <= before; ++retry) {
        h.server.queueStatusAnswer(CannedResponse::json(503, R"({"message":"busy"})"));
        ASSERT_NO_FATAL_FAILURE(retryTheFinalise(h));
    }
    EXPECT_FALSE(h.coordinator->canSendFinalizeAnyway());

    // After the relaunch the finalise goes on by itself and meets one more unreadable state:
    // the choice is offered now, not after three more.
    h.relaunch();
    h.server.queueStatusAnswer(CannedResponse::json(503, R"({"message":"busy"})"));
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), RecordingCoordinator::RecoveryDecision::openedFinalizeFlow());
    ASSERT_TRUE(h.driveUntil([&] { return h.coordinator->phase() == Phase::errorRecoverable; }));
    EXPECT_EQ(h.server.statusRequests(), before + 1);
    EXPECT_TRUE(h.coordinator->canSendFinalizeAnyway());
    EXPECT_TRUE(h.server.finalizeBodies().empty());
}

TEST(CoordinatorFinalizeOnce, OnlyStatesUnreadableInARowOfferToSendAnyway) {
    CoordinatorHarness h;
    // The first two finalises never arrive; the state read between them says so.
    h.http->loseNext(finalizePath, 2, TransportError{TransportError::Kind::failed, "connection reset by peer"}, false);
    ASSERT_NO_FATAL_FAILURE(recordAndSend(h, 2));
    for (const bool readable : {false, false, true, false}) {
        SCOPED_TRACE(readable);
        if (!readable) h.server.queueStatusAnswer(CannedResponse::json(503, "{}"));
        ASSERT_NO_FATAL_FAILURE(retryTheFinalise(h));
        ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
    }
    EXPECT_EQ(h.server.statusRequests(), 4);
    EXPECT_FALSE(h.coordinator->canSendFinalizeAnyway());
}
