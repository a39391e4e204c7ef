/*
 * Runs the profile service over real HTTP against a local test backend with queued answers. A load
 * reads one row and falls back to the session's own user when no usable row comes back; an update
 * patches the row and then reads it again. Both have a second attempt with fewer columns for a
 * database without the work columns. The session supplies the user id and the token, and a
 * counting refresher shows whether the service tried to renew it.
 */
#include "KavrelCore/Account/LiveProfileService.hpp"
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kavrel;
using namespace kavrel::test;

namespace {

constexpr const char* profilesPath = "/rest/v1/profiles";
constexpr const char* allColumns = "user_id,email,full_name,job_title,company,organization_id";
constexpr const char* fewerColumns = "user_id,email,full_name,organization_id";

// Reading and writing report a missing column with different codes and wordings, so the service
// has to recognise both forms.
const char* missingColumnOnRead =
    R"({"code":"42703","details":null,"hint":null,"message":"column profiles.job_title does not exist"})";
const char* missingColumnOnWrite =
    R"({"code":"PGRST204","details":null,"hint":null,"message":"Could not find the 'company' column of 'profiles' in the schema cache"})";
// Has the same 400 status as the two refusals above but is not about a missing column, which shows
// that the status alone must not trigger the second attempt.
const char* otherRefusal =
    R"({"code":"23514","details":null,"hint":null,"message":"new row violates check constraint \"full_name_length\""})";

const char* row = R"([{"user_id":"u1","email":"anna@example.nl","full_name":"Anna de Vries","job_title":"Notulist","company":"Acme","organization_id":"o1"}])";

class LiveProfileServiceTest : public ::testing::Test {
protected:
    TestBackend backend;
    std::shared_ptr<HTTPClient> http = std::make_shared<CurlHTTPClient>();
    // The session below expires at 1'750'003'600, an hour after this fixed time, so it is still
    // valid in every test.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'750'000'000));
    // One session manager plays two parts: it gives the REST client its token and the service the
    // user's id and email.
    std::shared_ptr<SessionManager> session = std::make_shared<SessionManager>(
        std::make_shared<InMemorySessionStore>(
            AuthSession{"user-token", "refresh-token", 1'750'003'600, AuthUser{"u1", "anna@example.nl", {}, {}}}),
        clock);
    LiveProfileService service{
        std::make_shared<SupabaseRestClient>(BackendConfig{backend.baseURL(), "anon-key"}, http, session), session, http};
    // Counts calls of the refresher installed in SetUp. It would succeed if called, so a count of
    // 0 means no renewal was attempted.
    int refreshes = 0;

    void SetUp() override {
        session->setRefresher([this](const std::string&) -> std::expected<AuthSession, AuthFailure> {
            ++refreshes;
            return AuthSession{"fresh-token", "refresh-2", 1'750'007'200, AuthUser{"u1", "anna@example.nl", {}, {}}};
        });
    }

    std::vector<RecordedRequest> reads() const { return backend.requests("GET", profilesPath); }
    std::vector<RecordedRequest> writes() const { return backend.requests("PATCH", profilesPath); }
};

}  // namespace

TEST_F(LiveProfileServiceTest, ReadsTheUsersRow) {
    backend.enqueue("GET", profilesPath, CannedResponse::json(200, row));
    const auto profile = service.loadProfile();
    // The text after << is evaluated only when the assertion fails, so error() is not touched on a
    // successful result.
    ASSERT_TRUE(profile) << toString(profile.error());
    // The last member, the identity providers, stays empty: the row has no such column and this
    // session's user has none.
    EXPECT_EQ(*profile, (UserProfile{"u1", "anna@example.nl", "Anna de Vries", "Notulist", "Acme", "o1", {}}));
    EXPECT_FALSE(profile->isOAuthAccount());
    EXPECT_EQ(profile->primaryOAuthProviderName(), std::nullopt);

    const auto request = reads().at(0);
    // Pins the order of the query parameters as well as their names.
    EXPECT_EQ(request.queryNames(), (std::vector<std::string>{"select", "user_id", "limit"}));
    EXPECT_EQ(request.queryValue("select"), allColumns);
    EXPECT_EQ(request.queryValue("user_id"), "eq.u1");
    EXPECT_EQ(request.queryValue("limit"), "1");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");
    EXPECT_EQ(request.header("apikey"), "anon-key");
}

TEST_F(LiveProfileServiceTest, NoRowOrAnUnreadableAnswerGivesTheSessionProfile) {
    // All of these come with status 200. An empty list, a wrong shape, text that is not JSON and a
    // row with a mistyped email all end in success, with the id and email taken from the session.
    for (const char* answer : {"[]", "{}", "[1]", "not json", R"([{"user_id":"u1","email":7}])"}) {
        backend.enqueue("GET", profilesPath, CannedResponse::json(200, answer));
        const auto profile = service.loadProfile();
        ASSERT_TRUE(profile) << answer;
        EXPECT_EQ(*profile, (UserProfile{"u1", "anna@example.nl", {}, {}, {}, {}, {}})) << answer;
    }
}

TEST_F(LiveProfileServiceTest, ReadsAgainWithoutWorkColumnsOnlyWhenTheyDoNotExist) {
    backend.enqueue("GET", profilesPath, CannedResponse::json(400, missingColumnOnRead));
    backend.enqueue("GET", profilesPath,
                    CannedResponse::json(200, R"([{"user_id":"u1","email":"anna@example.nl","full_name":"Anna"}])"));
    const auto profile = service.loadProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(*profile, (UserProfile{"u1", "anna@example.nl", "Anna", {}, {}, {}, {}}));
    ASSERT_EQ(reads().size(), 2u);
    // The second read drops only job_title and company; the user filter and the limit stay as they
    // were.
    EXPECT_EQ(reads()[1].queryValue("select"), fewerColumns);
    EXPECT_EQ(reads()[1].queryValue("user_id"), "eq.u1");
    EXPECT_EQ(reads()[1].queryValue("limit"), "1");

    // Any other 400 is the caller's.
    backend.enqueue("GET", profilesPath, CannedResponse::json(400, otherRefusal));
    const auto refused = service.loadProfile();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().httpStatus(), 400);
    // Two reads came from the first load, so a total of 3 means the other refusal was not tried
    // again.
    EXPECT_EQ(reads().size(), 3u);
}

TEST_F(LiveProfileServiceTest, WithoutASessionNothingIsSent) {
    // With no session there is neither a user id to filter on nor a token, so both calls fail
    // before any request is made.
    session->signOut();
    EXPECT_EQ(service.loadProfile().error(), APIError::unauthenticated());
    EXPECT_EQ(service.updateProfile("Anna", {}, {}).error(), APIError::unauthenticated());
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(LiveProfileServiceTest, UpdatePatchesTheGivenFieldsAsksForTheRowAndReadsBack) {
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(200, row));
    backend.enqueue("GET", profilesPath, CannedResponse::json(200, row));
    // nullopt means the field is not to be changed: job_title is missing from the body below, not
    // sent as null.
    const auto profile = service.updateProfile("Anna de Vries", std::nullopt, "Acme");
    ASSERT_TRUE(profile) << toString(profile.error());
    EXPECT_EQ(profile->company, "Acme");

    const auto request = writes().at(0);
    // The filter limits the patch to the user's own row.
    EXPECT_EQ(request.rawQuery, "user_id=eq.u1");
    EXPECT_EQ(request.body, R"({"company":"Acme","full_name":"Anna de Vries"})");
    // Asks the server to return the changed rows, which is how the service can notice that none
    // were changed.
    EXPECT_EQ(request.header("Prefer"), "return=representation");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");
    EXPECT_EQ(request.header("apikey"), "anon-key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The returned profile needs a separate read even though the patch already answered with the
    // row.
    EXPECT_EQ(reads().size(), 1u);
}

TEST_F(LiveProfileServiceTest, AnEmptyUpdateStillSendsTheEmptyObject) {
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(200, row));
    backend.enqueue("GET", profilesPath, CannedResponse::json(200, row));
    ASSERT_TRUE(service.updateProfile({}, {}, {}));
    EXPECT_EQ(writes().at(0).body, "{}");
}

TEST_F(LiveProfileServiceTest, AnUpdateThatChangedNoRowFails) {
    // A 200 with an empty list means the filter matched no row. The service reports this as an
    // error of kind http and skips the read.
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(200, "[]"));
    const auto updated = service.updateProfile("Anna", {}, {});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().kind(), APIError::Kind::http);
    EXPECT_TRUE(reads().empty());
}

TEST_F(LiveProfileServiceTest, UpdateFallsBackToTheNameOnlyWhenWorkColumnsDoNotExist) {
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(400, missingColumnOnWrite));
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(200, row));
    backend.enqueue("GET", profilesPath, CannedResponse::json(200, row));
    ASSERT_TRUE(service.updateProfile("Anna", {}, "Acme"));
    ASSERT_EQ(writes().size(), 2u);
    // The second patch keeps the name and silently gives up the company, and the update still
    // counts as successful.
    EXPECT_EQ(writes()[1].body, R"({"full_name":"Anna"})");

    // Without a name there is nothing left to send.
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(400, missingColumnOnWrite));
    // Only a work column was given, so dropping it would leave an empty patch. The first refusal
    // is returned instead, and the count rises by 1, from 2 to 3.
    const auto titleOnly = service.updateProfile({}, "Notulist", {});
    ASSERT_FALSE(titleOnly);
    EXPECT_EQ(titleOnly.error(), APIError::http(400, std::nullopt, std::nullopt));
    EXPECT_EQ(writes().size(), 3u);
}

TEST_F(LiveProfileServiceTest, OtherRefusalsAreNotRetried) {
    backend.enqueue("PATCH", profilesPath, CannedResponse::json(400, otherRefusal));
    // The error of a refused update carries the status only; the code and message from the body
    // are not passed on.
    EXPECT_EQ(service.updateProfile("Anna", {}, "Acme").error(), APIError::http(400, std::nullopt, std::nullopt));
    EXPECT_EQ(writes().size(), 1u);

    backend.enqueue("PATCH", profilesPath, CannedResponse::json(401, R"({"message":"JWT expired"})"));
    EXPECT_EQ(service.updateProfile("Anna", {}, {}).error(), APIError::http(401, std::nullopt, std::nullopt));
    EXPECT_EQ(writes().size(), 2u);
    // Even a 401 is handed straight to the caller, with no renewed token and no second patch.
    EXPECT_EQ(refreshes, 0);
}
