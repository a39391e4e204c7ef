/*
 * Runs `LiveRecordingAPI` through the real curl client against a local `TestBackend`, so that both
 * the bytes sent and the reading of answers are checked. A test queues a canned answer for a
 * method and path, makes the call, and then compares the result and, where it matters, the
 * recorded request. The calls differ in how much they forgive: chunk lists and meeting rows
 * tolerate odd content, while starting a recording and early speaker mapping report it as a
 * decoding error. The fixture shares one token provider with each API it makes, so clearing the
 * token changes an API that already exists.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/LiveRecordingAPI.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kavrel;
using namespace kavrel::test;

namespace {

class LiveRecordingAPITest : public ::testing::Test {
protected:
    LiveRecordingAPI makeAPI(std::string base = {}) {
        // An empty base means the test backend; another one lets a test aim at an address where
        // nothing answers.
        const BackendConfig config{base.empty() ? backend.baseURL() : base, "anon-key"};
        return LiveRecordingAPI(std::make_shared<SupabaseFunctionClient>(config, http, tokens, logger),
                                std::make_shared<SupabaseRestClient>(config, http, tokens));
    }

    static InitRecordingRequest plainRequest() {
        // The three fields left empty must be missing from the body that is sent, not written as
        // null.
        return {"u1", "a@b.nl", "Anna", std::nullopt, "macos", "1.0.0", "nl", std::nullopt, std::nullopt};
    }

    TestBackend backend;
    std::shared_ptr<HTTPClient> http = std::make_shared<CurlHTTPClient>();
    std::shared_ptr<StubAccessTokenProvider> tokens = std::make_shared<StubAccessTokenProvider>("user-token");
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(std::make_shared<ManualClock>(), 2000);
};

}  // namespace

TEST_F(LiveRecordingAPITest, InitRecordingSendsTheRequestAndReadsTheAnswer) {
    // The answer carries a key the client does not know, which must not make the reading fail.
    backend.enqueue("POST", "/functions/v1/init-recording",
                    CannedResponse::json(200, R"({"recording_id":"rec-1","recording_secret":"s","extra":1})"));
    auto api = makeAPI();
    const auto answer = api.initRecording(plainRequest());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (InitRecordingResponse{"rec-1", "s", std::nullopt}));
    const auto request = backend.requests().at(0);
    // Compared as text, so it also pins that the keys come in alphabetical order and that the
    // empty fields are left out.
    EXPECT_EQ(request.body, R"({"app_version":"1.0.0","language":"nl","source":"macos","user_email":"a@b.nl",)"
                            R"("user_id":"u1","user_name":"Anna"})");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");

    // The request carries the user's id, so it never goes out under the public key alone.
    tokens->setCurrent(std::nullopt);
    EXPECT_FALSE(api.initRecording(plainRequest()).has_value());
    // Still the one request from before: the call without a token failed before it sent anything.
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(LiveRecordingAPITest, InitRecordingFailuresMapToItsOwnErrors) {
    auto api = makeAPI();
    backend.enqueue("POST", "/functions/v1/init-recording",
                    CannedResponse::json(500, R"({"error_code":"E_LIMIT","message":"Te veel"})"));
    auto answer = api.initRecording(plainRequest());
    ASSERT_FALSE(answer.has_value());
    // The error is a variant, and `std::get` throws when it holds the other type. The line
    // therefore also checks that a refusal by the server arrives as `InitRecordingError`, unlike
    // the unreadable answers below.
    EXPECT_EQ(std::get<InitRecordingError>(answer.error()), InitRecordingError::backend(500, "E_LIMIT", "Te veel"));

    // All three come with status 200 and must still fail: an answer without an id, an empty one,
    // and an id made of path steps.
    for (const char* body : {R"({"recording_secret":"s"})", "", R"({"recording_id":"../../x"})"}) {
        backend.enqueue("POST", "/functions/v1/init-recording", CannedResponse::json(200, body));
        answer = api.initRecording(plainRequest());
        ASSERT_FALSE(answer.has_value()) << body;
        const auto& error = std::get<APIError>(answer.error());
        EXPECT_EQ(error.kind(), APIError::Kind::decoding);
        EXPECT_TRUE(error.text().starts_with("init-recording: ")) << error.text();
    }

    // No answer at all: a closed port.
    auto unreachable = makeAPI("http://127.0.0.1:1");
    answer = unreachable.initRecording(plainRequest());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(std::get<InitRecordingError>(answer.error()), InitRecordingError::network());
}

TEST_F(LiveRecordingAPITest, ChunkListsAreReadTolerantly) {
    auto api = makeAPI();
    const std::string path = "/functions/v1/list-recording-chunks";
    // Whole numbers, numbers in text with spaces or a plus sign, and fractions are taken: " 3 "
    // gives 3, 4.7 gives 4 and -2.9 gives -2, both cut toward zero. Dropped without spoiling the
    // rest are "x", null, "6\n" with its line break, and the three values too large for a signed
    // 64-bit number.
    backend.enqueue("POST", path,
                    CannedResponse::json(200, R"({"uploaded_sequences":[1,"2"," 3 ",4.7,"x",null,"+5","6\n",-2.9,)"
                                              R"(1e300,18446744073709551615,"99999999999999999999"],"missing":[7]})"));
    auto list = api.listRecordingChunks("rec-1");
    EXPECT_EQ(list, (ChunkReconciliation{{1, 2, 3, 4, 5, -2}, {7}, true}));
    const auto request = backend.requests().at(0);
    EXPECT_EQ(request.body, R"({"recording_id":"rec-1"})");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");

    // An empty list is an answer: the server holds nothing.
    for (const char* body : {R"({"uploaded_sequences":[]})", R"({"uploaded_sequences":[],"missing":null})"}) {
        backend.enqueue("POST", path, CannedResponse::json(200, body));
        EXPECT_EQ(api.listRecordingChunks("rec-1"), (ChunkReconciliation{{}, {}, true})) << body;
    }

    // An answer without a list says nothing: it must not read as "the server holds no chunk".
    const ChunkReconciliation unchecked{{}, {}, false};
    // In the first list -2 was kept because usable numbers stood beside it. Here [-5,-1,0] has no
    // number above zero, so the whole answer counts as unchecked, and the same goes for "missing"
    // even when the other list is good.
    for (const auto& answer :
         {CannedResponse::json(200, R"({"other":1})"), CannedResponse::json(200, "{}"),
          CannedResponse::json(200, R"({"uploaded_sequences":null,"missing":[]})"),
          CannedResponse::json(200, R"({"uploaded_sequences":"1,2,3"})"),
          CannedResponse::json(200, R"({"uploaded_sequences":{"1":true}})"),
          CannedResponse::json(200, R"({"uploaded_sequences":[1,2],"missing":"3"})"), CannedResponse::json(200, "[1,2]"),
          // A list that names something, but no chunk a recording can have, is not "none".
          CannedResponse::json(200, R"({"uploaded_sequences":[-5,-1,0]})"),
          CannedResponse::json(200, R"({"uploaded_sequences":["a",null,true],"missing":[]})"),
          CannedResponse::json(200, R"({"uploaded_sequences":[1],"missing":[-5,-1,0]})"),
          CannedResponse::json(200, R"({"uploaded_sequences":[1],"missing":["a",null,true]})"),
          CannedResponse::json(200, ""), CannedResponse::text(200, "not json"), CannedResponse::json(500, "{}")}) {
        backend.enqueue("POST", path, answer);
        EXPECT_EQ(api.listRecordingChunks("rec-1"), unchecked) << answer.body;
    }
    tokens->setCurrent(std::nullopt);
    // Taken just before the call, because the answers above have already added many requests to
    // the total.
    const auto before = backend.requestCount();
    ChunkReconciliation signInRequired;
    signInRequired.signInRequired = true;  // no token: only a new sign-in can get the list
    EXPECT_EQ(api.listRecordingChunks("rec-1"), signInRequired);
    EXPECT_EQ(backend.requestCount(), before);  // required: nothing was sent
}

TEST_F(LiveRecordingAPITest, FinaliseAndDiagnosticSyncBodies) {
    auto api = makeAPI();
    DiagnosticsPayload diagnostics;
    diagnostics.sessionStart = 1000;
    diagnostics.platform = "macos";
    diagnostics.lastSequence = 4;
    FinalizePayload payload;
    payload.recording_id = "rec-1";
    payload.user_id = "u1";
    payload.user_email = "a@b.nl";
    payload.user_name = "Anna";
    payload.recipients = {{"x@y.nl", std::nullopt}};
    payload.upload_mode = "mac_audio_chunks";
    payload.output_language = "nl";
    payload.diagnostics = diagnostics;

    // The body is not JSON, yet the call succeeds: for this endpoint the status 200 is enough.
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(200, "whatever"));
    EXPECT_TRUE(api.finalizeRecording(payload).has_value());
    auto body = backend.requests().at(0).jsonBody();
    // The recipient was given without its second field, which must be left out of the object and
    // not sent as null.
    EXPECT_EQ(body.at("recipients"), nlohmann::json::parse(R"([{"email":"x@y.nl"}])"));
    EXPECT_EQ(body.at("diagnostics").at("lastSequence"), 4);
    // A field that was not set in the payload is absent from the body, so the server cannot take
    // it for a cleared name.
    EXPECT_FALSE(body.contains("meeting_name"));

    // The diagnostic sync goes to the same endpoint as finalising; the "diagnostic_sync" flag in
    // its body is what tells the two apart.
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(200, ""));
    EXPECT_TRUE(api.diagnosticSync("rec-1", "u1", diagnostics).has_value());
    body = backend.requests().at(1).jsonBody();
    EXPECT_EQ(body.at("diagnostic_sync"), true);
    EXPECT_EQ(body.at("recording_id"), "rec-1");
    EXPECT_EQ(body.at("user_id"), "u1");
    EXPECT_EQ(body.at("diagnostics").at("platform"), "macos");

    // The error code is read from "code" here, while the refusal of init-recording above carried
    // it as "error_code".
    backend.enqueue("POST", "/functions/v1/finalize-recording", CannedResponse::json(503, R"({"code":"BUSY"})"));
    const auto failed = api.finalizeRecording(payload);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().httpStatus(), 503);
    EXPECT_EQ(failed.error().errorCode(), "BUSY");
}

TEST_F(LiveRecordingAPITest, MeetingIdsComeFromTheFirstRow) {
    auto api = makeAPI();
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(200, R"([{"id":"m-1"}])"));
    const auto found = api.resolveMeetingId("rec:1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::optional<std::string>("m-1"));
    const auto request = backend.requests().at(0);
    // The order of the names is checked too, so reordering the query parameters breaks this test.
    EXPECT_EQ(request.queryNames(), (std::vector<std::string>{"select", "recording_id", "limit"}));
    EXPECT_EQ(request.queryValue("select"), "id");
    // The "eq." prefix is the REST interface's way to ask for equality; the colon in the id has to
    // come through unchanged.
    EXPECT_EQ(request.queryValue("recording_id"), "eq.rec:1");
    EXPECT_EQ(request.queryValue("limit"), "1");

    // None of these yields an id as text: a number, no rows, an empty body, a row without the key,
    // a row that is no object, and an object in place of the list. Each counts as a successful
    // answer without a meeting, which a caller can tell apart from the failed request below.
    for (const char* body : {R"([{"id":42}])", "[]", "", R"([{"x":1}])", R"(["m-1"])", R"({"id":"m"})"}) {
        backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(200, body));
        const auto answer = api.resolveMeetingId("rec-1");
        ASSERT_TRUE(answer.has_value()) << body;
        EXPECT_EQ(*answer, std::nullopt) << body;
    }
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(500, "boom"));
    EXPECT_FALSE(api.resolveMeetingId("rec-1").has_value());
}

TEST_F(LiveRecordingAPITest, EarlySpeakerMappingReadsItsAnswerStrictly) {
    auto api = makeAPI();
    const std::string path = "/functions/v1/early-speaker-mapping";
    // A "reason" of null reads the same as one that is absent.
    backend.enqueue("POST", path, CannedResponse::json(200, R"({"status":"dispatched","reason":null})"));
    auto dispatch = api.triggerEarlySpeakerMapping("m-1");
    ASSERT_TRUE(dispatch.has_value());
    EXPECT_EQ(*dispatch, (EarlyMappingDispatch{"dispatched", std::nullopt}));
    const auto request = backend.requests().at(0);
    EXPECT_EQ(request.body, R"({"meeting_id":"m-1","on_demand":true})");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");

    backend.enqueue("POST", path, CannedResponse::json(200, "{}"));
    dispatch = api.triggerEarlySpeakerMapping("m-1");
    ASSERT_TRUE(dispatch.has_value());
    // An answer without a status is accepted, but it gives no ground to poll for a result.
    EXPECT_FALSE(dispatch->shouldPoll());

    // A status of the wrong type is an error, where a missing one was not.
    backend.enqueue("POST", path, CannedResponse::json(200, R"({"status":3})"));
    dispatch = api.triggerEarlySpeakerMapping("m-1");
    ASSERT_FALSE(dispatch.has_value());
    EXPECT_EQ(dispatch.error().kind(), APIError::Kind::decoding);
    EXPECT_TRUE(dispatch.error().text().starts_with("early-speaker-mapping: "));

    tokens->setCurrent(std::nullopt);
    // Without a token the call ends in an error of its own kind, so a caller can tell a needed
    // sign-in from a server failure.
    EXPECT_EQ(api.triggerEarlySpeakerMapping("m-1").error(), APIError::unauthenticated());
}

TEST_F(LiveRecordingAPITest, MeetingMappingKeepsNamedTextsAsTheyStand) {
    auto api = makeAPI();
    backend.enqueue("GET", "/rest/v1/meetings",
                    CannedResponse::json(200, R"([{"participants":["Anna","  ",3," Bram "],"early_mapping_status":"done"}])"));
    auto row = api.fetchMeetingMapping("m-1");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, (MeetingMappingRow{{"Anna", " Bram "}, "done"}));
    const auto request = backend.requests().at(0);
    EXPECT_EQ(request.queryValue("select"), "participants,early_mapping_status");
    EXPECT_EQ(request.queryValue("id"), "eq.m-1");

    backend.enqueue("GET", "/rest/v1/meetings",
                    CannedResponse::json(200, R"([{"participants":"Anna","early_mapping_status":7}])"));
    EXPECT_EQ(api.fetchMeetingMapping("m-1"), (MeetingMappingRow{}));
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(200, "nonsense"));
    EXPECT_EQ(api.fetchMeetingMapping("m-1"), (MeetingMappingRow{}));
    backend.enqueue("GET", "/rest/v1/meetings", CannedResponse::json(404, "{}"));
    EXPECT_FALSE(api.fetchMeetingMapping("m-1").has_value());
}
