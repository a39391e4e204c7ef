/*
 * Tests the mock recording services, most of which read and write the state of one shared
 * MockBackend. A registration creates a recording with a meeting; uploads, finalise calls and the
 * speaker mapping then add to that state, and the chunk list and processing status are worked out
 * from it. Tests reach the state through withState, either to check it or to plant a situation
 * directly. The provider of upload addresses needs no backend and is built on its own. Time comes
 * from a ManualClock, so delays and phases pass when a test advances it.
 */
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"
#include "KavrelCore/Mocks/MockRecordingStatusProvider.hpp"
#include "KavrelCore/Mocks/MockSignedURLProvider.hpp"
#include "KavrelCore/Mocks/MockUploadHTTPClient.hpp"

#include "Eventually.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace kavrel;

namespace {

// A fixed start makes the expected dates computable, such as the finalise time plus 18 seconds.
const Date mockRecordingServicesStart = Date{} + std::chrono::seconds(1'750'000'000);

// The backend gets the same clock twice, so its timestamps and its mapping delay both follow one
// advance. `api` is built from `backend` and must be declared after it; `folder` comes first so
// that it outlives both.
class MockRecordingServicesTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(mockRecordingServicesStart);
    std::shared_ptr<MockBackend> backend = std::make_shared<MockBackend>(clock, folder.path(), clock);
    MockRecordingAPI api{backend};

    // On failure the test is marked failed but goes on with an empty response, because reading a
    // missing value would be worse than a wrong id.
    InitRecordingResponse registerRecording() {
        auto response = api.initRecording(InitRecordingRequest{});
        EXPECT_TRUE(response.has_value());
        return response.value_or(InitRecordingResponse{});
    }

    // The answer has two layers: the outer one says whether the call worked, the inner one whether
    // the recording is known. Either kind of absence becomes an empty string after the failed
    // check.
    std::string meetingIdOf(const std::string& recordingId) {
        const auto meetingId = api.resolveMeetingId(recordingId);
        EXPECT_TRUE(meetingId.has_value() && meetingId->has_value());
        return meetingId.value_or(std::nullopt).value_or("");
    }

    // Numbering the recipients keeps them distinct. Their count is what the status test later
    // looks for.
    static FinalizePayload payload(const std::string& recordingId, std::size_t recipients) {
        FinalizePayload body;
        body.recording_id = recordingId;
        for (std::size_t i = 0; i < recipients; ++i) {
            body.recipients.push_back({"r" + std::to_string(i) + "@kavrey.nl", std::nullopt});
        }
        return body;
    }
};

}  // namespace

TEST_F(MockRecordingServicesTest, RegistrationsGetCountedIdsARandomMeetingAndASecret) {
    const auto first = registerRecording();
    const auto second = registerRecording();
    // The counter in the id is predictable and the eight hex digits after it are not, hence the
    // pattern.
    EXPECT_THAT(first.recordingId, ::testing::MatchesRegex("rec_mock_1_[0-9A-F]{8}"));
    EXPECT_THAT(second.recordingId, ::testing::MatchesRegex("rec_mock_2_[0-9A-F]{8}"));
    ASSERT_TRUE(first.recordingSecret.has_value());
    EXPECT_THAT(*first.recordingSecret, ::testing::MatchesRegex("secret_[0-9A-F]{8}-[0-9A-F]{3}"));
    EXPECT_NE(first.recordingSecret, second.recordingSecret);
    EXPECT_FALSE(first.deduplicated.has_value());

    const std::string meetingId = meetingIdOf(first.recordingId);
    // The pattern is that of a random (version 4) UUID in lower case: the third group starts with
    // 4 and the fourth with 8, 9, a or b.
    EXPECT_THAT(meetingId, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_NE(meetingId, meetingIdOf(second.recordingId));
    backend->withState([&](MockBackend::State& state) {
        EXPECT_EQ(state.recordingCounter, 2);
        // A fresh meeting has no speaker names and no mapping status. The empty chunk set must
        // exist from registration on, since `at` throws for a missing key.
        EXPECT_EQ(state.meetings.at(first.recordingId), (MockBackend::MeetingRecord{meetingId, {}, std::nullopt}));
        EXPECT_TRUE(state.uploadedChunks.at(first.recordingId).empty());
    });
    // An unknown recording is a successful answer without a value, not an error.
    EXPECT_EQ(api.resolveMeetingId("rec_unknown").value(), std::nullopt);
}

TEST_F(MockRecordingServicesTest, AFailInitSettingFailsEveryRegistrationAndCountsNothing) {
    const auto error = InitRecordingError::backend(503, std::string("busy"), std::string("try later"));
    api.setFailInit(error);
    // The setting is no countdown: it fails each registration until it is cleared.
    for (int i = 0; i < 2; ++i) {
        const auto failed = api.initRecording(InitRecordingRequest{});
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(std::get<InitRecordingError>(failed.error()), error);
    }
    // Failed attempts leave the counter at 0, so the first registration that works gets number 1.
    EXPECT_EQ(backend->withState([](MockBackend::State& state) { return state.recordingCounter; }), 0);
    api.setFailInit(std::nullopt);
    EXPECT_THAT(registerRecording().recordingId, ::testing::MatchesRegex("rec_mock_1_.*"));
}

TEST_F(MockRecordingServicesTest, TheChunkListCountsGapsFromOne) {
    const auto recording = registerRecording();
    EXPECT_EQ(api.listRecordingChunks(recording.recordingId), (ChunkReconciliation{{}, {}, true}));
    backend->withState([&](MockBackend::State& state) { state.uploadedChunks[recording.recordingId] = {1, 2, 5}; });
    // Gaps are counted from 1 up to the highest number held. With 1, 2 and 5 present that gives 3
    // and 4; whether anything after 5 is missing can't be told from the list.
    EXPECT_EQ(api.listRecordingChunks(recording.recordingId), (ChunkReconciliation{{1, 2, 5}, {3, 4}, true}));
    EXPECT_EQ(api.listRecordingChunks("never-registered"), (ChunkReconciliation{{}, {}, true}));
    // The highest number here is 0, below the first expected 1, so the range to search is empty
    // and no gaps are reported.
    backend->withState([](MockBackend::State& state) { state.uploadedChunks["odd"] = {-2, 0}; });
    EXPECT_EQ(api.listRecordingChunks("odd"), (ChunkReconciliation{{-2, 0}, {}, true}));
}

TEST_F(MockRecordingServicesTest, FinaliseAndDiagnosticCallsAreKeptInArrivalOrder) {
    const auto recording = registerRecording();
    ASSERT_TRUE(api.finalizeRecording(payload(recording.recordingId, 2)));
    // The pause separates the two calls. Both payloads are kept, but the finalise time holds the
    // later moment, start plus 30 seconds.
    clock->advance(30);
    ASSERT_TRUE(api.finalizeRecording(payload(recording.recordingId, 5)));
    DiagnosticsPayload diagnostics;
    diagnostics.platform = "macos";
    diagnostics.lastSequence = 9;
    ASSERT_TRUE(api.diagnosticSync(recording.recordingId, "user-1", diagnostics));

    backend->withState([&](MockBackend::State& state) {
        ASSERT_EQ(state.finalized.size(), 2u);
        EXPECT_EQ(state.finalized[0].recipients.size(), 2u);
        EXPECT_EQ(state.finalized[1].recipients.size(), 5u);
        EXPECT_EQ(state.finalizedAt.at(recording.recordingId), mockRecordingServicesStart + std::chrono::seconds(30));
        ASSERT_EQ(state.diagnosticSyncs.size(), 1u);
        EXPECT_EQ(state.diagnosticSyncs[0].recordingId, recording.recordingId);
        EXPECT_EQ(state.diagnosticSyncs[0].payload, diagnostics);
    });
}

TEST_F(MockRecordingServicesTest, TheEarlySpeakerMappingFillsInNamesAfterTheDelay) {
    const auto recording = registerRecording();
    const std::string meetingId = meetingIdOf(recording.recordingId);
    const auto dispatch = api.triggerEarlySpeakerMapping(meetingId);
    ASSERT_TRUE(dispatch.has_value());
    EXPECT_EQ(*dispatch, (EarlyMappingDispatch{"dispatched", std::nullopt}));
    // The dispatch returns at once, and until the delay is over the row stays blank.
    EXPECT_EQ(api.fetchMeetingMapping(meetingId), MeetingMappingRow{});

    // The mapping waits on another thread. Advancing before it sleeps would let its delay begin at
    // the later time, and the single second would then not be enough.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1.0);
    // Waking up and writing the names happens after advance returns, so the result is polled for.
    ASSERT_TRUE(test::eventually([&] { return api.fetchMeetingMapping(meetingId)->earlyMappingStatus.has_value(); }));
    EXPECT_EQ(api.fetchMeetingMapping(meetingId),
              (MeetingMappingRow{{"Sanne de Vries", "Joris Bakker"}, std::string("done")}));
    EXPECT_EQ(api.fetchMeetingMapping("no-such-meeting"), MeetingMappingRow{});
    EXPECT_EQ(meetingIdOf(recording.recordingId), meetingId);
}

TEST_F(MockRecordingServicesTest, UploadAddressesFollowTheRecordingAndFailOnRequest) {
    MockSignedURLProvider provider;
    // Two calls fail with the status set below, and the third succeeds.
    provider.setFailuresBeforeSuccess(2);
    provider.setFailStatus(503);
    for (int i = 0; i < 2; ++i) {
        const auto failed = provider.fetchSignedURLs("rec_1", "secret", 1, 50);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), APIError::http(503, std::nullopt, "mock url fetch failure"));
    }
    // The start is 5 and the count 3, so the numbers are 5, 6 and 7. The secret differs from the
    // earlier calls and makes no difference.
    const auto addresses = provider.fetchSignedURLs("rec_1", "any secret", 5, 3);
    ASSERT_TRUE(addresses.has_value());
    EXPECT_EQ(*addresses, (std::vector<SignedUploadURL>{{5, "https://mock-storage.kavrey.invalid/upload/rec_1/5"},
                                                        {6, "https://mock-storage.kavrey.invalid/upload/rec_1/6"},
                                                        {7, "https://mock-storage.kavrey.invalid/upload/rec_1/7"}}));
    // A count of zero or less gives an empty list and not an error.
    EXPECT_EQ(provider.fetchSignedURLs("rec_1", "secret", 1, 0), std::vector<SignedUploadURL>{});
    EXPECT_EQ(provider.fetchSignedURLs("rec_1", "secret", 1, -4), std::vector<SignedUploadURL>{});
}

TEST_F(MockRecordingServicesTest, UploadsToTheAddressesOfAnIdWithSlashesAndColonsCountForThatRecording) {
    // The bare subscript creates an empty entry, which registers the id. An upload address holds a
    // changed form of it, and this entry is what that form is matched to.
    backend->withState([](MockBackend::State& state) { state.uploadedChunks["team/rec:7"]; });
    MockSignedURLProvider provider;
    MockUploadHTTPClient storage{backend};
    const auto addresses = provider.fetchSignedURLs("team/rec:7", "secret", 1, 2);
    ASSERT_TRUE(addresses.has_value());
    // The slash and the colon both become underscores in the address.
    EXPECT_EQ((*addresses)[0].url, "https://mock-storage.kavrey.invalid/upload/team_rec_7/1");
    for (const auto& address : *addresses) {
        HTTPRequest request;
        request.url = address.url;
        request.method = "PUT";
        request.body = toBytes("audio");
        EXPECT_EQ(storage.send(request)->statusCode, 200);
    }
    // A second API object on the same backend sees the uploads, and they count under the original
    // id.
    EXPECT_EQ(MockRecordingAPI(backend).listRecordingChunks("team/rec:7"), (ChunkReconciliation{{1, 2}, {}, true}));
}

// Eight threads make 20 calls each, 160 in all, and exactly 40 must fail. A countdown that two
// threads could read at once would let more through.
TEST_F(MockRecordingServicesTest, TheFailureCountdownIsSharedExactlyBetweenThreads) {
    MockSignedURLProvider provider;
    provider.setFailuresBeforeSuccess(40);
    std::atomic<int> failures{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (!provider.fetchSignedURLs("rec_1", "secret", 1, 1)) ++failures;
            }
        });
    }
    // Destroying a jthread joins it, so the total is read after the last call has ended.
    threads.clear();
    EXPECT_EQ(failures.load(), 40);
}

TEST_F(MockRecordingServicesTest, TheProcessingStateFollowsTheTimeSinceTheLastFinalise) {
    // The windows of 8 and 10 seconds give transcribing from 0, generating from 8 and delivered
    // from 18 seconds after the finalise. Each boundary already belongs to the next phase.
    MockRecordingStatusProvider status{backend, 8.0, 10.0};
    EXPECT_EQ(status.fetchStatus("no-such-meeting").value(), std::nullopt);

    const auto recording = registerRecording();
    const std::string meetingId = meetingIdOf(recording.recordingId);
    EXPECT_EQ(status.resolveMeetingId(recording.recordingId).value(), meetingId);
    EXPECT_EQ(status.resolveMeetingId("rec_unknown").value(), std::nullopt);
    // A known meeting that has not been finalised gives a default status, while an unknown one
    // gives no value.
    EXPECT_EQ(status.fetchStatus(meetingId).value(), RecordingStatus{});

    ASSERT_TRUE(api.finalizeRecording(payload(recording.recordingId, 3)));
    const Date finalisedAt = mockRecordingServicesStart;
    // Takes seconds since the first finalise and advances by the difference: going from 7.5 to 8
    // moves the clock 0.5. Calls must therefore come in rising order.
    const auto phaseAt = [&](double seconds) {
        clock->advance(seconds - secondsBetween(finalisedAt, clock->now()));
        const auto answer = status.fetchStatus(meetingId);
        EXPECT_TRUE(answer.has_value() && answer->has_value());
        return answer.value_or(std::nullopt).value_or(RecordingStatus{});
    };
    EXPECT_EQ(phaseAt(0), (RecordingStatus{RecordingStatusPhase::transcribing, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(phaseAt(7.5).phase, RecordingStatusPhase::transcribing);
    EXPECT_EQ(phaseAt(8), (RecordingStatus{RecordingStatusPhase::generating, std::nullopt, std::nullopt, false}));
    EXPECT_EQ(phaseAt(17.5).phase, RecordingStatusPhase::generating);
    // The delivery time is the finalise time plus 18 and not the moment of asking, so the answer
    // at 500 seconds is the same.
    const RecordingStatus delivered{RecordingStatusPhase::delivered, finalisedAt + std::chrono::seconds(18), 3, false};
    EXPECT_EQ(phaseAt(18), delivered);
    EXPECT_EQ(phaseAt(500), delivered);

    // A second finalise starts the windows again; the count stays that of the first payload.
    ASSERT_TRUE(api.finalizeRecording(payload(recording.recordingId, 1)));
    EXPECT_EQ(status.fetchStatus(meetingId)->value().phase, RecordingStatusPhase::transcribing);
    // The second finalise came at 500 seconds, so delivery falls at 500 + 18 = 518.
    clock->advance(18);
    EXPECT_EQ(status.fetchStatus(meetingId)->value(),
              (RecordingStatus{RecordingStatusPhase::delivered, finalisedAt + std::chrono::seconds(518), 3, false}));
}
