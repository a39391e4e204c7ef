#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;
using Decision = RecordingCoordinator::RecoveryDecision;

namespace {

bool passedThrough(const std::vector<Phase>& phases, Phase phase) {
    return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

/// Records two chunks, stops, and goes through the speaker review as a user would: whatever the
/// lookup found, the list becomes Ann (the host), Bob and Dirk, and the count four.
void recordAndConfirmSpeakers(CoordinatorHarness& h) {
    h.startRecording();
    h.recordChunks(2);
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    ASSERT_TRUE(h.reachesPhase(Phase::speakerReview));
    // A lookup answer arriving late would add its names to the edited list.
    ASSERT_TRUE(h.driveUntil([&] { return !h.coordinator->isMappingInFlight(); }));
    h.coordinator->updateSpeakers([](SpeakerListModel& speakers) {
        speakers = SpeakerListModel{};
        speakers.prefillHost("Ann");
        speakers.addManual("Bob");
        speakers.addManual("Dirk");
        speakers.setManualCount(4);
    });
    h.coordinator->confirmSpeakers();
    ASSERT_EQ(h.coordinator->phase(), Phase::shareReview);
}

/// On the share review: a recipient, no transcript, another template, language and name.
void chooseOnTheShareReview(CoordinatorHarness& h) {
    h.coordinator->setSelectedTemplateId(std::string("tpl-9"));
    h.coordinator->updateOutputLanguage("nl");
    h.coordinator->updateShare([](ShareComposer& share) {
        share.addRecipient("Piet@Example.com", "Piet");
        share.includeTranscription = false;
        share.meetingName = "Retro";
    });
}

/// What the finalise call carries when it holds everything decided above.
void expectTheReviewedFinalise(const CoordinatorHarness& h) {
    const auto bodies = h.server.finalizeBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].at("participants"), (nlohmann::json{"Ann", "Bob", "Dirk"}));
    EXPECT_EQ(bodies[0].at("speaker_count"), 4);
    EXPECT_EQ(bodies[0].at("recipients"), nlohmann::json::parse(R"([{"email":"piet@example.com","name":"Piet"}])"));
    EXPECT_EQ(bodies[0].at("include_transcription"), false);
    EXPECT_EQ(bodies[0].at("meeting_name"), "Retro");
    EXPECT_EQ(bodies[0].at("prompt_template_id"), "tpl-9");
    EXPECT_EQ(bodies[0].at("output_language"), "nl");
}

}  // namespace

TEST(CoordinatorRelaunch, ARecordingThatAwaitedSignInIsFinishedAfterTheRelaunchWithoutAReview) {
    struct Case {
        const char* name;
        std::optional<std::string> tokenAfterRelaunch;
    };
    const std::vector<Case> cases{
        {"a new session", "new-token"},
        // The stored session is of no use either: the sign-in state comes back at once.
        {"the session still over", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorHarness h;
        recordAndConfirmSpeakers(h);
        chooseOnTheShareReview(h);
        h.tokens->setCurrent(std::nullopt);  // the backend ended the session
        auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
        ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
        ASSERT_TRUE(h.coordinator->awaitsSignIn());

        h.relaunch();
        h.tokens->setCurrent(c.tokenAfterRelaunch);
        h.coordinator->sessionDidSignIn();
        const Date recoveredAt = h.clock->now();
        const int listingsBefore = h.server.listings();
        EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
        if (!c.tokenAfterRelaunch) {
            // At once: without the clock moving at all, and without asking the server. The flag
            // is set before the phase moves, so the phase is what is waited for.
            ASSERT_TRUE(CoordinatorHarness::eventually(
                [&] { return h.coordinator->phase() == Phase::errorRecoverable; }));
            EXPECT_TRUE(h.coordinator->awaitsSignIn());
            EXPECT_EQ(h.clock->now(), recoveredAt);
            EXPECT_EQ(h.server.listings(), listingsBefore);
            // The next sign-in finishes it, still without a review.
            h.coordinator->sessionDidSignOut();
            h.tokens->setCurrent("new-token");
            h.coordinator->sessionDidSignIn();
            EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
        }
        ASSERT_TRUE(h.driveUntil([&] { return h.coordinator->phase() == Phase::success; }));
        const auto phases = h.phases();
        for (const auto asked : {Phase::processingMapping, Phase::speakerReview, Phase::shareReview}) {
            EXPECT_FALSE(passedThrough(phases, asked)) << toString(asked);
        }
        expectTheReviewedFinalise(h);
        EXPECT_EQ(h.backend.requests("POST", "/functions/v1/finalize-recording").back().header("Authorization"),
                  "Bearer new-token");
        EXPECT_FALSE(h.record());
    }
}

TEST(CoordinatorRelaunch, ARelaunchOnTheShareReviewKeepsTheSpeakersAndWhatWasChosen) {
    CoordinatorHarness h;
    recordAndConfirmSpeakers(h);
    chooseOnTheShareReview(h);
    const auto confirmed = h.coordinator->speakerList();

    h.relaunch();
    h.coordinator->sessionDidSignIn();
    EXPECT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
    EXPECT_EQ(h.coordinator->phase(), Phase::shareReview);
    EXPECT_EQ(h.phases(), (std::vector<Phase>{Phase::idle, Phase::shareReview}));
    EXPECT_EQ(h.coordinator->speakerList(), confirmed);
    EXPECT_EQ(h.coordinator->selectedTemplateId(), "tpl-9");
    EXPECT_EQ(h.coordinator->outputLanguage(), "nl");
    // Recipients typed on the share review were not sent yet: they are the one thing to enter again.
    EXPECT_TRUE(h.coordinator->share().recipients.empty());

    // Back to the speakers is still possible, and the list there is the confirmed one.
    h.coordinator->backToSpeakerReview();
    EXPECT_EQ(h.coordinator->speakerList(), confirmed);
    h.coordinator->confirmSpeakers();
    chooseOnTheShareReview(h);
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
    ASSERT_EQ(h.coordinator->phase(), Phase::success);
    expectTheReviewedFinalise(h);
}

namespace {

/// Goes through what the flow asks of the user (the speakers, the share review) until it ends
/// in the success screen or an error.
void answerTheFlow(CoordinatorHarness& h) {
    for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(h.driveUntil([&] {
            const auto phase = h.coordinator->phase();
            return (phase == Phase::speakerReview && !h.coordinator->isMappingInFlight()) ||
                   phase == Phase::shareReview || phase == Phase::success || phase == Phase::errorRecoverable;
        }));
        switch (h.coordinator->phase()) {
        case Phase::speakerReview:
            h.coordinator->confirmSpeakers();
            break;
        case Phase::shareReview: {
            auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
            ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
            break;
        }
        default:
            return;
        }
    }
    FAIL() << "the flow never ended";
}

}  // namespace

TEST(CoordinatorRelaunch, AKilledRecordingSendsOnlyWhatTheServerLacksAndAnEndedSessionAsksForASignIn) {
    using Reach = std::function<void(CoordinatorHarness&)>;
    struct KillPoint {
        const char* name;
        Reach reach;  // from three chunks on the server and a fourth only on disk
    };
    const Reach toTheNames = [](CoordinatorHarness& h) {
        h.coordinator->stopTapped();
        h.coordinator->stopConfirmed();
        ASSERT_TRUE(h.driveUntil([&] {
            return h.coordinator->phase() == Phase::speakerReview && !h.coordinator->isMappingInFlight();
        }));
    };
    const std::vector<KillPoint> killPoints{
        {"capture", [](CoordinatorHarness&) {}},
        {"speaker review", toTheNames},
        {"share review",
         [toTheNames](CoordinatorHarness& h) {
             ASSERT_NO_FATAL_FAILURE(toTheNames(h));
             h.coordinator->confirmSpeakers();
         }},
        {"finalise",
         [](CoordinatorHarness& h) {
             h.coordinator->stopTapped();
             h.coordinator->stopConfirmed();
             ASSERT_NO_FATAL_FAILURE(answerTheFlow(h));
             ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);  // chunk 4 never got there
         }},
    };
    for (const auto& kill : killPoints) {
        for (const bool sessionOver : {false, true}) {
            SCOPED_TRACE(std::string(kill.name) + (sessionOver ? ", session over" : ", session valid"));
            CoordinatorHarness h;
            h.startRecording();
            h.recordChunks(3);
            h.server.failUploadsOf({4});
            h.recordChunks(1);
            ASSERT_NO_FATAL_FAILURE(kill.reach(h));

            h.killAndRelaunch();
            h.server.failUploadsOf({});
            if (sessionOver) h.tokens->setCurrent(std::nullopt);  // the refresh is refused: no token
            h.coordinator->sessionDidSignIn();
            ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
            ASSERT_NO_FATAL_FAILURE(answerTheFlow(h));

            if (sessionOver) {
                // Whatever was known of the last chunk: the sign-in state, not a retry that
                // cannot succeed.
                ASSERT_EQ(h.coordinator->phase(), Phase::errorRecoverable);
                EXPECT_TRUE(h.coordinator->awaitsSignIn());
                EXPECT_TRUE(h.coordinator->missingChunks().empty());
                EXPECT_TRUE(h.server.finalizeBodies().empty());
                // The sign-in state can come while the chunks the relaunch queued are still going
                // out. They end first: the server's list after the new sign-in takes a chunk still
                // queued off the queue, as the server holds it from before the kill.
                ASSERT_TRUE(h.driveUntil([&] { return h.uploader->isIdle(); }));

                h.signInAnew("new-token");
                const std::size_t signedIn = h.phases().size();
                ASSERT_EQ(h.coordinator->recoverIfNeeded(h.user, "Ann"), Decision::openedFinalizeFlow());
                ASSERT_NO_FATAL_FAILURE(answerTheFlow(h));
                // Nothing decided before is asked again.
                const auto phases = h.phases();
                for (std::size_t i = signedIn; i < phases.size(); ++i) {
                    EXPECT_NE(phases[i], Phase::speakerReview);
                    EXPECT_NE(phases[i], Phase::shareReview);
                }
            }
            ASSERT_EQ(h.coordinator->phase(), Phase::success);
            const auto bodies = h.server.finalizeBodies();
            ASSERT_EQ(bodies.size(), 1u);
            EXPECT_EQ(bodies[0].at("diagnostics").at("lastSequence"), 4);
            // The names the backend found, also when the first lookup could not run for want of
            // a session: it ran again after the sign-in.
            EXPECT_EQ(bodies[0].at("participants"), (nlohmann::json{"Ann", "Bob", "Carla"}));
            // The server's list decides what goes again; without it (no session at the relaunch)
            // everything on disk does, so that nothing can be lost.
            const int heldSent = sessionOver ? 2 : 1;
            EXPECT_EQ(h.server.uploadCounts(), (std::map<std::int64_t, int>{{1, heldSent}, {2, heldSent}, {3, heldSent}, {4, 1}}));
        }
    }
}
