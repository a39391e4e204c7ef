/*
 * Runs a LiveContactService over a real curl client against a TestBackend, so the query and the
 * headers are checked as they arrive over HTTP and not as the service put them together. The tests
 * queue canned answers on the backend where one is needed, call the service, and then compare its
 * result, the recorded request or the number of requests. The session lives in memory under a
 * manual clock, and the tests never move that clock.
 */
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Contacts/LiveContactService.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace kavrel::test;

namespace {

constexpr const char* contactsPath = "/rest/v1/user_contacts";

class LiveContactServiceTest : public ::testing::Test {
protected:
    // Declared first because members are built in this order and `service` reads baseURL() from
    // it.
    TestBackend backend;
    std::shared_ptr<HTTPClient> http = std::make_shared<CurlHTTPClient>();
    // The user id holds a space and an ampersand on purpose: sent unescaped, the ampersand would
    // end the user_id parameter early.
    std::shared_ptr<SessionManager> session = std::make_shared<SessionManager>(
        std::make_shared<InMemorySessionStore>(
            AuthSession{"user-token", "refresh-token", 1'750'003'600, AuthUser{"u 1&2", "anna@example.nl", {}, {}}}),
        std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'750'000'000)));
    // The REST client and the service share one SessionManager, so a signOut() on `session`
    // reaches both.
    LiveContactService service{
        std::make_shared<SupabaseRestClient>(BackendConfig{backend.baseURL(), "anon-key"}, http, session), session};
};

}  // namespace

TEST_F(LiveContactServiceTest, ListsTheUsersContactsMostUsedFirst) {
    backend.enqueue("GET", contactsPath, CannedResponse::json(200, R"([
        {"id":"c1","email":"a@b.nl","name":"Anna","use_count":6},
        {"id":"c2","email":"c@d.nl","name":null,"use_count":2}])"));
    const auto contacts = service.listContacts();
    ASSERT_TRUE(contacts);
    EXPECT_EQ(*contacts, (std::vector<UserContact>{{"c1", "a@b.nl", "Anna", 6}, {"c2", "c@d.nl", std::nullopt, 2}}));

    const auto request = backend.requests("GET", contactsPath).at(0);
    EXPECT_EQ(request.queryNames().front(), "select");
    EXPECT_EQ(request.queryNames().back(), "limit");
    EXPECT_EQ(request.queryValue("select"), "id,email,name,use_count");
    EXPECT_EQ(request.queryValue("user_id"), "eq.u 1&2");  // encoded on the way, decoded here
    EXPECT_EQ(request.queryValue("order"), "use_count.desc");
    EXPECT_EQ(request.queryValue("limit"), "50");
    EXPECT_EQ(request.header("Authorization"), "Bearer user-token");
}

TEST_F(LiveContactServiceTest, AnAnswerThatDoesNotDecodeIsAnEmptyList) {
    // A row without use_count, an object in place of a list, and text that is not JSON. All three
    // come with status 200, so the call succeeds with no contacts.
    for (const char* answer : {R"([{"id":"c1","email":"a@b.nl"}])", "{}", "oops"}) {
        backend.enqueue("GET", contactsPath, CannedResponse::json(200, answer));
        const auto contacts = service.listContacts();
        ASSERT_TRUE(contacts) << answer;
        EXPECT_TRUE(contacts->empty()) << answer;
    }
}

TEST_F(LiveContactServiceTest, FailuresArePassedOn) {
    backend.enqueue("GET", contactsPath, CannedResponse::text(503, "busy"));
    EXPECT_EQ(service.listContacts().error(), APIError::http(503, std::nullopt, "busy"));

    session->signOut();
    EXPECT_EQ(service.listContacts().error(), APIError::unauthenticated());
    // Still the one request from before the sign-out: without a session the call fails before
    // anything is sent.
    EXPECT_EQ(backend.requestCount(), 1u);
}

TEST_F(LiveContactServiceTest, RecordUseSendsNothing) {
    service.recordUse({{"a@b.nl", "Anna"}});
    EXPECT_EQ(backend.requestCount(), 0u);
}
