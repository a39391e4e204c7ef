/*
 * Pins the exact JSON that the recording requests and diagnostics produce, and how strictly the
 * replies are read back. Outgoing values are built in C++, converted through their nlohmann hooks
 * and compared as sorted, compact text, so a renamed key or a stray null shows up as a string
 * difference. Incoming values take the other path, from parsed or edited JSON through get, where a
 * bad shape has to throw. The polling decision at the end works on plain strings without any JSON.
 */
#include "KavrelCore/Recording/EarlyMappingDispatch.hpp"
#include "KavrelCore/Recording/FinalizePayload.hpp"
#include "KavrelCore/Recording/InitRecordingRequest.hpp"
#include "KavrelCore/Recording/InitRecordingResponse.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// The call to value() throws when encoding fails, so a payload that cannot be encoded fails its
// test instead of being compared as empty text.
std::string encoded(const nlohmann::json& json) { return CoreJSON::encode(json).value(); }

// Shared by the payload and diagnostics tests. It leaves recoveryMarker and isPaused unset, so the
// expected text in the payload test must not contain them.
DiagnosticsPayload smallDiagnostics() {
    DiagnosticsPayload diagnostics;
    diagnostics.lastSequence = 3;
    diagnostics.failedChunks = {2};
    diagnostics.sessionStart = 1000;
    diagnostics.platform = "macos";
    diagnostics.logs = {{1000, "info", "start"}};
    // Positional: received 3, uploaded 2, failed 1, then the two zero counts for errors and
    // warnings, and last the duration of 500 ms.
    diagnostics.summary = {3, 2, 1, 0, 0, 500};
    return diagnostics;
}

}  // namespace

TEST(InitRecordingRequest, AbsentMembersAreLeftOut) {
    const InitRecordingRequest request{"u1", "a@b.nl", "Anna", std::nullopt, "macos", "1.0.0", "nl",
                                       std::nullopt, std::nullopt};
    // Keys come out in alphabetical order, not in the order of the initialiser above, and the
    // three nullopt members leave no key behind at all.
    EXPECT_EQ(encoded(request), R"({"app_version":"1.0.0","language":"nl","source":"macos","user_email":"a@b.nl",)"
                                R"("user_id":"u1","user_name":"Anna"})");
    const InitRecordingRequest full{"u1", "a@b.nl", "Anna", "Weekstart", "macos", "1.0.0", "en", "org-1", "system"};
    const auto json = nlohmann::json(full);
    EXPECT_EQ(json.at("meeting_name"), "Weekstart");
    EXPECT_EQ(json.at("organization_id"), "org-1");
    EXPECT_EQ(json.at("audio_mode"), "system");
}

// A null secret reads the same as a missing one and the extra key x is ignored, but a member that
// is present with the wrong type is an error.
TEST(InitRecordingResponse, ReadsStrictlyButToleratesNullsAndUnknownKeys) {
    EXPECT_EQ(nlohmann::json::parse(R"({"recording_id":"r1","recording_secret":null,"x":1})").get<InitRecordingResponse>(),
              (InitRecordingResponse{"r1", std::nullopt, std::nullopt}));
    EXPECT_EQ(nlohmann::json::parse(R"({"recording_id":"r1","recording_secret":"s","deduplicated":true})")
                  .get<InitRecordingResponse>(),
              (InitRecordingResponse{"r1", "s", true}));
    // In order: the required id is missing, the id is a number, the flag is a string, the secret
    // is a number, and the top level is an array.
    for (const char* text : {R"({})", R"({"recording_id":5})", R"({"recording_id":"r","deduplicated":"yes"})",
                             R"({"recording_id":"r","recording_secret":7})", R"([])"}) {
        EXPECT_THROW(nlohmann::json::parse(text).get<InitRecordingResponse>(), CoreJSON::DecodingError) << text;
    }
}

TEST(FinalizePayload, SnakeCaseOutsideCamelCaseInsideAndNoNulls) {
    FinalizePayload payload;
    payload.recording_id = "r1";
    payload.user_id = "u1";
    payload.user_email = "a@b.nl";
    payload.user_name = "Anna";
    payload.upload_mode = "mac_audio_chunks";
    payload.output_language = "nl";
    payload.diagnostics = smallDiagnostics();
    // Two values appear that were never set above: include_transcription is true by default, and
    // an empty recipients list is written as [] rather than left out. Times and durations are
    // doubles and so print as 1000.0 and 500.0, while lastSequence and the chunk numbers stay
    // integers.
    EXPECT_EQ(encoded(payload),
              R"({"diagnostics":{"failedChunks":[2],"lastSequence":3,"logs":[{"level":"info","msg":"start","t":1000.0}],)"
              R"("platform":"macos","sessionStart":1000.0,"summary":{"chunksFailed":1,"chunksReceived":3,)"
              R"("chunksUploaded":2,"durationMs":500.0,"errorCount":0,"warnCount":0}},"include_transcription":true,)"
              R"("output_language":"nl","recipients":[],"recording_id":"r1","upload_mode":"mac_audio_chunks",)"
              R"("user_email":"a@b.nl","user_id":"u1","user_name":"Anna"})");

    payload.recipients = {{"x@y.nl", std::nullopt}, {"z@y.nl", "Zoë"}};
    payload.participants = std::vector<std::string>{"Anna"};
    payload.attachment_word = false;
    payload.speaker_count = 2;
    payload.speaker_count_mode = "exact";
    payload.prompt_template_id = "t1";
    const auto json = nlohmann::json(payload);
    // Absent names are dropped inside list elements too, and dump() keeps the ë as UTF-8 instead
    // of escaping it.
    EXPECT_EQ(json.at("recipients").dump(), R"([{"email":"x@y.nl"},{"email":"z@y.nl","name":"Zoë"}])");
    EXPECT_EQ(json.at("speaker_count"), 2);
    // An optional holding false is still present, so it must be written; testing its value instead
    // of its presence would lose it.
    EXPECT_EQ(json.at("attachment_word"), false);
}

TEST(DiagnosticsPayload, RoundTripsAndRequiresItsFixedMembers) {
    auto diagnostics = smallDiagnostics();
    diagnostics.recoveryMarker = "relaunch_stopped";
    diagnostics.isPaused = false;
    EXPECT_EQ(nlohmann::json(diagnostics).get<DiagnosticsPayload>(), diagnostics);
    for (const char* key : {"failedChunks", "sessionStart", "platform", "logs", "summary"}) {
        // A new copy for each key, so exactly one member is missing per pass.
        auto json = nlohmann::json(diagnostics);
        json.erase(key);
        EXPECT_ANY_THROW(json.get<DiagnosticsPayload>()) << key;
    }
    auto json = nlohmann::json(diagnostics);
    // lastSequence was 3 before this, so reading nullopt shows that null is accepted and means
    // absent, unlike the members in the loop above.
    json["lastSequence"] = nullptr;
    json["recordingId"] = nullptr;
    EXPECT_EQ(json.get<DiagnosticsPayload>().lastSequence, std::nullopt);
}

// Either string is enough on its own: the first must be "dispatched", or the second one of the
// three words used below. An unknown word in one, such as "busy", does not cancel a match in the
// other.
TEST(EarlyMappingDispatch, ShouldPollOnlyOnTheKnownWords) {
    using D = EarlyMappingDispatch;
    EXPECT_TRUE((D{"dispatched", "anything"}.shouldPoll()));
    EXPECT_TRUE((D{std::nullopt, "already_done"}.shouldPoll()));
    EXPECT_TRUE((D{"busy", "already_pending"}.shouldPoll()));
    EXPECT_TRUE((D{std::nullopt, "participants_present"}.shouldPoll()));
    EXPECT_FALSE((D{std::nullopt, std::nullopt}.shouldPoll()));
    // Matching is exact, so a trailing space here or a capital letter below means no polling.
    EXPECT_FALSE((D{std::nullopt, "already_done "}.shouldPoll()));
    EXPECT_FALSE((D{"Dispatched", std::nullopt}.shouldPoll()));
}
