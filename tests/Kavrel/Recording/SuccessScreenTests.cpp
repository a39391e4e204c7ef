#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Recording/SuccessLossText.hpp"
#include "Kavrel/Features/Recording/SuccessView.hpp"
#include "KavrelCore/Mocks/MockBackend.hpp"
#include "RecordingFixture.hpp"

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;
using Stretch = SuccessSummary::LostStretch;

TEST(SuccessLossText, SaysWhatWasLostAndHowLongTheRecordingSentIsInBothLanguages) {
    struct Case {
        const char* language;
        std::vector<Stretch> stretches;
        std::int64_t delivered;
        const char* lost;
        const char* length;
    };
    const std::vector<Case> cases{
        {"en", {{8, 8}}, 160, "8 s at 0:08 could not be kept; the recording is silent there.",
         "The recording sent lasts 2:40."},
        {"nl", {{8, 8}}, 160, "Verloren gegaan: 8 s op 0:08. Daar is de opname stil.", "De verstuurde opname duurt 2:40."},
        {"en", {{0, 8}, {32, 8}}, 48, "8 s at 0:00 and 8 s at 0:32 could not be kept; the recording is silent there.",
         "The recording sent lasts 0:48."},
        {"en", {{8, 16}, {600, 64}, {3723, 8}}, 4000,
         "16 s at 0:08, 1 min 4 s at 10:00 and 8 s at 1:02:03 could not be kept; the recording is silent there.",
         "The recording sent lasts 1:06:40."},
        // Beyond three stretches the rest are counted; a sliver still shows as a second.
        {"nl", {{8, 8}, {40, 8}, {72, 0.2}, {104, 8}, {136, 8}}, 200,
         "Verloren gegaan: 8 s op 0:08, 8 s op 0:40, 1 s op 1:12 en nog 2 andere stukken. Daar is de opname stil.",
         "De verstuurde opname duurt 3:20."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        KavrelCopy::shared().setLanguage(QString::fromLatin1(c.language));
        SuccessSummary summary;
        summary.durationSeconds = c.delivered;
        summary.lostStretches = c.stretches;
        EXPECT_EQ(SuccessLossText::lostStretches(summary), QString::fromUtf8(c.lost));
        EXPECT_EQ(SuccessLossText::deliveredLength(summary), QString::fromUtf8(c.length));
    }
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
    EXPECT_TRUE(SuccessLossText::lostStretches(SuccessSummary{}).isEmpty());
}

// A chunk the server lost and whose file is gone: the recording is finished all the same, and
// the success screen says which stretch was lost and how long the recording sent is.
TEST_F(RecordingScreens, TheSuccessScreenNamesTheLostStretchAndTheLengthSent) {
    startRecording();
    const auto id = *coordinator().currentRecordingId();
    const auto uploaded = [&] {
        return env->mockBackend()->withState([&](MockBackend::State& state) { return state.uploadedChunks[id].size(); });
    };
    ASSERT_TRUE(driveUntil([&] { return uploaded() >= 4; }));
    stopToSpeakerReview();
    // Chunk 2 is gone from the disk and from the server.
    env->chunkStore()->remove(id, 2);
    env->mockBackend()->withState([&](MockBackend::State& state) { state.uploadedChunks[id].erase(2); });
    coordinator().confirmSpeakers();
    ASSERT_TRUE(reaches(Phase::shareReview));
    BackgroundCall::start(window.get(), [c = env->coordinator()] { (void)c->submitShare(true); });
    ASSERT_TRUE(reaches(Phase::success));

    auto* success = qobject_cast<SuccessView*>(overlay->currentScreen());
    ASSERT_NE(success, nullptr);
    const auto summary = model->successSummary();
    ASSERT_TRUE(summary);
    // The silence went up in chunk 2's place, and the recording was finalised whole.
    const auto [last, holdsTwo] = env->mockBackend()->withState([&](MockBackend::State& state) {
        return std::pair(state.finalized.at(0).diagnostics.lastSequence.value_or(0),
                         state.uploadedChunks[id].contains(2));
    });
    EXPECT_TRUE(holdsTwo);
    ASSERT_GE(last, 4);
    // The mock recorder's chunks hold no audio that can be read: each is an even share of the run.
    const double share = static_cast<double>(summary->durationSeconds) / static_cast<double>(last);
    ASSERT_EQ(summary->lostStretches.size(), 1u);
    EXPECT_DOUBLE_EQ(summary->lostStretches[0].startSeconds, share);
    EXPECT_DOUBLE_EQ(summary->lostStretches[0].seconds, share);
    QTRY_VERIFY(success->lostStretchesLabel()->isVisible());
    EXPECT_EQ(success->lostStretchesLabel()->text(), SuccessLossText::lostStretches(*summary));
    EXPECT_TRUE(success->lostStretchesLabel()->text().startsWith(QStringLiteral("Verloren gegaan: ")));
    EXPECT_TRUE(success->deliveredLengthLabel()->isVisible());
    EXPECT_EQ(success->deliveredLengthLabel()->text(),
              QStringLiteral("De verstuurde opname duurt %1.")
                  .arg(SuccessLossText::position(static_cast<double>(summary->durationSeconds))));
    EXPECT_FALSE(success->endMayBeMissingLabel()->isVisible());
    render(QStringLiteral("success-lost-stretch"));
}
