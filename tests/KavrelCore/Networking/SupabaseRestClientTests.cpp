/*
 * Checks a client for the backend's table, procedure and storage endpoints by comparing the
 * requests it builds with what a local server received. Calls go through a recorder to a real curl
 * client, so both the chosen URL and timeout and the bytes on the wire can be examined. The tests
 * fix the order and encoding of query parameters, the headers of each operation, one resend with a
 * refreshed token after a 401, and the mapping of failures to APIError. A user token is needed for
 * each operation: without one the call ends before it reaches the HTTP layer.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "tests/support/RecordingHTTPClient.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// Holds one ready client with a signed-in user. Tests that need another provider, server or
// address build their own.
class RestClientTest : public ::testing::Test {
protected:
    SupabaseRestClient makeClient(std::shared_ptr<AccessTokenProvider> provider) {
        return SupabaseRestClient(BackendConfig{backend.baseURL(), "anon-key"}, http, std::move(provider));
    }

    // The headers the client chose, without those the HTTP stack adds on the wire.
    static std::set<std::string> chosenHeaderNames(const RecordedRequest& request) {
        // A set of lower-case names: spelling and order drop out of the comparison, and a header
        // sent twice counts once.
        std::set<std::string> names;
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values, which a plain char can hold.
            std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower != "host" && lower != "accept" && lower != "content-length") names.insert(lower);
        }
        return names;
    }

    TestBackend backend;
    std::shared_ptr<RecordingHTTPClient> http =
        std::make_shared<RecordingHTTPClient>(std::make_shared<CurlHTTPClient>());
    std::shared_ptr<StubAccessTokenProvider> tokens = std::make_shared<StubAccessTokenProvider>("user-token");
    // Must stay below backend, http and tokens: members are initialised in declaration order, and
    // makeClient reads the first two and is given the third.
    SupabaseRestClient client = makeClient(tokens);
};

TEST_F(RestClientTest, SelectPutsSelectFirstThenTheFiltersThenTheLimit) {
    // A standing handler, because the same path is requested once for each case.
    backend.on("GET", "/rest/v1/meetings", [](const RecordedRequest&) { return CannedResponse::json(200, "[]"); });
    struct Case {
        SupabaseRestClient::Filters filters;
        std::optional<int> limit;
        std::vector<std::string> names;
    };
    // The last row gives order, id and zeta but expects id, order and zeta: filters go out sorted
    // by name. A limit of 0 is still sent; only nullopt leaves it out.
    const std::vector<Case> cases = {
        {{}, std::nullopt, {"select"}},
        {{}, 0, {"select", "limit"}},
        {{{"recording_id", "eq.r1"}}, 1, {"select", "recording_id", "limit"}},
        {{{"order", "name.asc"}, {"id", "eq.7"}, {"zeta", "is.null"}}, 20, {"select", "id", "order", "zeta", "limit"}},
    };
    for (const auto& item : cases) {
        const auto rows = client.select("meetings", "participants,early_mapping_status", item.filters, item.limit);
        ASSERT_TRUE(rows.has_value()) << toString(rows.error());
        EXPECT_EQ(toString(*rows), "[]");
        const auto received = backend.requests().back();
        EXPECT_EQ(received.method, "GET");
        // The names are compared as a list, so both their order and any extra parameter count.
        EXPECT_EQ(received.queryNames(), item.names);
        EXPECT_EQ(received.queryValue("select"), "participants,early_mapping_status");
        for (const auto& [name, value] : item.filters) {
            EXPECT_EQ(received.queryValue(name), value);
        }
        if (item.limit) {
            EXPECT_EQ(received.queryValue("limit"), std::to_string(*item.limit));
        }
        EXPECT_FALSE(received.hasBody());
    }
}

TEST_F(RestClientTest, FilterValuesCannotChangeTheQuery) {
    backend.enqueue("GET", "/rest/v1/contacts", CannedResponse::json(200, "[]"));
    // Each entry holds characters that have a meaning in a query. Unescaped, the note value would
    // end at "a=b" and add a second select parameter, and "%41" would be decoded to "A". The last
    // entry puts such characters in the name as well.
    const SupabaseRestClient::Filters filters = {
        {"name", "eq.Jansen & Co, (Amsterdam)#1"},
        {"email", "in.(a@b.nl,c+d@e.nl)"},
        {"note", "eq.a=b&select=secret"},
        {"odd&name=", "eq.%41 ü"},
    };

    ASSERT_TRUE(client.select("contacts", "id,name", filters, 5).has_value());

    const auto received = backend.requests().back();
    // Filter names come out sorted between select and limit, whatever order they were written in.
    EXPECT_EQ(received.queryNames(), (std::vector<std::string>{"select", "email", "name", "note", "odd&name=", "limit"}));
    for (const auto& [name, value] : filters) {
        EXPECT_EQ(received.queryValue(name), value) << name;
    }
    // A raw # would start the fragment and cut off the rest of the query.
    EXPECT_EQ(received.rawQuery.find('#'), std::string::npos);
    EXPECT_EQ(received.rawQuery.find('+'), std::string::npos);
    // Six parameters need five separators; a sixth & would mean that one inside a value or name
    // was left unescaped.
    EXPECT_EQ(std::ranges::count(received.rawQuery, '&'), 5);
}

TEST_F(RestClientTest, EveryCallCarriesExactlyTheCommonHeadersAndItsOwnTimeOut) {
    backend.setFallback([](const RecordedRequest&) { return CannedResponse::json(200, "[]"); });
    // Lower case, to match what chosenHeaderNames returns.
    const std::set<std::string> common = {"apikey", "authorization", "content-type"};
    const std::set<std::string> withPrefer = {"apikey", "authorization", "content-type", "prefer"};

    // The order of these five calls must match the expected list below, which is compared by
    // position.
    ASSERT_TRUE(client.select("t", "*", {}, std::nullopt).has_value());
    ASSERT_TRUE(client.insert("t", nlohmann::json{{"a", 1}}).has_value());
    ASSERT_TRUE(client.patch("t", {{"id", "eq.1"}}, nlohmann::json{{"a", 2}}).has_value());
    ASSERT_TRUE(client.deleteRows("t", {{"id", "eq.1"}}).has_value());
    ASSERT_TRUE(client.rpc("get_recording_status", toBytes(R"({"p_meeting_id":"m1"})")).has_value());

    const auto received = backend.requests();
    ASSERT_EQ(received.size(), 5u);
    // Insert and patch ask for the written rows through Prefer. Delete and the procedure call do
    // not, although the latter is a POST like insert.
    const std::vector<std::pair<std::string, std::set<std::string>>> expected = {
        {"GET", common}, {"POST", withPrefer}, {"PATCH", withPrefer}, {"DELETE", common}, {"POST", common}};
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(received[i].method + " " + received[i].path);
        EXPECT_EQ(received[i].method, expected[i].first);
        EXPECT_EQ(chosenHeaderNames(received[i]), expected[i].second);
        EXPECT_EQ(received[i].header("apikey"), "anon-key");
        EXPECT_EQ(received[i].header("Authorization"), "Bearer user-token");
        EXPECT_EQ(received[i].header("Content-Type"), "application/json");
        if (expected[i].second.contains("prefer")) {
            EXPECT_EQ(received[i].header("Prefer"), "return=representation");
        }
    }
    // The timeout does not travel on the wire, so it is read from the recorder.
    for (const auto& sent : http->requests()) {
        EXPECT_EQ(sent.timeout, 15);
        EXPECT_FALSE(sent.bypassCache);
    }
}

TEST_F(RestClientTest, WritesSendTheirValuesAndPickRowsByFilter) {
    backend.setFallback([](const RecordedRequest&) { return CannedResponse::json(201, R"([{"id":1}])"); });

    // The nested braces build an array that holds one object, so the insert sends a list of rows
    // rather than a single object.
    const auto inserted = client.insert("user_contacts", nlohmann::json::array({{{"email", "a@b.nl"}}}));
    const auto patched = client.patch("profiles", {{"user_id", "eq.u1"}}, nlohmann::json{{"full_name", "An"}});
    // The procedure body is given as bytes. The space after the colon would be lost if the JSON
    // were parsed and written again, so the text comparison at the end shows that it passes
    // through untouched.
    const auto procedure = client.rpc("get_email_change_status", toBytes("{\"x\": 1}"));

    // All three must hold before a result is dereferenced and the requests are read by index.
    ASSERT_TRUE(inserted.has_value() && patched.has_value() && procedure.has_value());
    EXPECT_EQ(toString(*inserted), R"([{"id":1}])");
    const auto received = backend.requests();
    EXPECT_EQ(received[0].path, "/rest/v1/user_contacts");
    EXPECT_EQ(received[0].jsonBody(), nlohmann::json::array({{{"email", "a@b.nl"}}}));
    EXPECT_EQ(received[1].path, "/rest/v1/profiles");
    EXPECT_EQ(received[1].queryValue("user_id"), "eq.u1");
    EXPECT_EQ(received[1].jsonBody(), (nlohmann::json{{"full_name", "An"}}));
    EXPECT_EQ(received[2].method, "POST");
    EXPECT_EQ(received[2].path, "/rest/v1/rpc/get_email_change_status");
    EXPECT_EQ(received[2].body, "{\"x\": 1}");
}

TEST_F(RestClientTest, PatchAndDeleteWithoutFiltersCarryNoQuery) {
    // 204 with an empty body has to count as success for both writes.
    backend.setFallback([](const RecordedRequest&) { return CannedResponse::json(204, ""); });
    ASSERT_TRUE(client.patch("t", {}, nlohmann::json{{"a", 1}}).has_value());
    ASSERT_TRUE(client.deleteRows("t", {}).has_value());
    for (const auto& sent : http->requests()) {
        // Checked on the URL as the client built it: with no filters not even a bare question mark
        // may remain.
        EXPECT_EQ(sent.url.find('?'), std::string::npos) << sent.url;
    }
    // The delete came last, so the last request is the one that must have no body.
    EXPECT_FALSE(backend.requests().back().hasBody());
}

TEST_F(RestClientTest, UploadPostsTheFileAndAnswersItsPublicAddress) {
    backend.enqueue("POST", "/storage/v1/object/b/x/y.png", CannedResponse::json(200, R"({"Key":"b/x/y.png"})"));
    // Contains a byte above 127 and a zero byte; handling the data as a C string would cut it
    // before the last two bytes.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x00, 0x01};

    const auto address = client.uploadStorageObject("b", "x/y.png", png, "image/png");

    ASSERT_TRUE(address.has_value()) << toString(address.error());
    // The upload goes to object/b/x/y.png, while the returned address has "public" between
    // "object" and the bucket.
    EXPECT_EQ(*address, backend.url("/storage/v1/object/public/b/x/y.png"));
    const auto received = backend.requests().at(0);
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.header("Content-Type"), "image/png");
    // Tells the storage service to overwrite an object that already exists under this path.
    EXPECT_EQ(received.header("x-upsert"), "true");
    EXPECT_EQ(received.header("Authorization"), "Bearer user-token");
    EXPECT_EQ(received.body, toString(png));
    // The file's own media type replaces the JSON one, and no Prefer header is sent.
    EXPECT_EQ(chosenHeaderNames(received), (std::set<std::string>{"apikey", "authorization", "content-type", "x-upsert"}));
    // Uploads get twice the 15 seconds of the table calls.
    EXPECT_EQ(http->requests().at(0).timeout, 30);
}

TEST_F(RestClientTest, A401IsSentOnceMoreWithARefreshedToken) {
    struct Case {
        std::string name;
        std::optional<std::string> refreshed;
        int secondStatus;
        std::size_t expectedRequests;
        std::optional<int> failedStatus;
    };
    // With "fresh" available the call goes out twice, and the second answer decides the result,
    // good or bad. Without a new token the first 401 is returned and the second answer stays
    // unused.
    const std::vector<Case> cases = {
        {"refreshed, then accepted", "fresh", 200, 2, std::nullopt},
        {"refreshed, then refused again", "fresh", 401, 2, 401},
        {"no refreshed token", std::nullopt, 200, 1, 401},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A server for each case, so that an unused second answer cannot reach the next one.
        TestBackend server;
        server.enqueue("POST", "/rest/v1/rpc/p", CannedResponse::json(401, "expired"));
        server.enqueue("POST", "/rest/v1/rpc/p", CannedResponse::json(item.secondStatus, "second"));
        auto provider = std::make_shared<StubAccessTokenProvider>("old", item.refreshed);
        const SupabaseRestClient rest(BackendConfig{server.baseURL(), "anon-key"}, std::make_shared<CurlHTTPClient>(),
                                      provider);

        const auto answer = rest.rpc("p", toBytes("{}"));

        const auto received = server.requests();
        ASSERT_EQ(received.size(), item.expectedRequests);
        EXPECT_EQ(received[0].header("Authorization"), "Bearer old");
        // The case without a refreshed token has only one request, so there is no second entry to
        // compare.
        if (received.size() == 2) {
            EXPECT_EQ(received[1].header("Authorization"), "Bearer fresh");
            EXPECT_EQ(received[1].body, received[0].body);
            EXPECT_EQ(received[1].header("apikey"), "anon-key");
        }
        // One question in each case: also when the provider has nothing new, and not again after
        // the second 401.
        EXPECT_EQ(provider->refreshCalls(), 1);
        if (item.failedStatus) {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().httpStatus(), item.failedStatus);
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(toString(*answer), "second");
        }
    }
}

TEST_F(RestClientTest, FailedAnswersCarryNoCodeAndTheFirst300BytesAsMessage) {
    const std::string longText(1000, 'z');
    // Unlike the function client, this one does not look inside a JSON error body: the whole text
    // becomes the message and the code stays empty. In the last row "€" takes three bytes in
    // UTF-8, so 299 letters plus one make 302 bytes. The cut at 300 splits the character, and no
    // message is left.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {longText, longText.substr(0, 300)},
        {"", ""},
        {R"({"code":"PGRST116","message":"no rows"})", R"({"code":"PGRST116","message":"no rows"})"},
        {std::string(299, 'a') + "€", std::nullopt},
    };
    for (const auto& [body, message] : cases) {
        backend.enqueue("GET", "/rest/v1/t", CannedResponse::text(500, body));
        const auto rows = client.select("t", "*", {}, std::nullopt);
        ASSERT_FALSE(rows.has_value());
        EXPECT_EQ(rows.error(), APIError::http(500, std::nullopt, message)) << body.substr(0, 40);
    }
}

TEST_F(RestClientTest, NothingIsSentWithoutAUserToken) {
    // The fixture's client shares this stub, so it is signed out from here on although it was
    // built earlier.
    tokens->setCurrent(std::nullopt);
    const auto noProvider = makeClient(nullptr);
    // The first client has a provider without a token, the second has no provider. The cast gives
    // both list entries the same pointer type, as one is const and the other is not.
    for (const SupabaseRestClient* rest : {static_cast<const SupabaseRestClient*>(&client), &noProvider}) {
        EXPECT_EQ(rest->select("t", "*", {}, 1).error(), APIError::unauthenticated());
        EXPECT_EQ(rest->insert("t", nlohmann::json::object()).error(), APIError::unauthenticated());
        EXPECT_EQ(rest->patch("t", {}, nlohmann::json::object()).error(), APIError::unauthenticated());
        EXPECT_EQ(rest->deleteRows("t", {}).error(), APIError::unauthenticated());
        EXPECT_EQ(rest->rpc("p", {}).error(), APIError::unauthenticated());
        EXPECT_EQ(rest->uploadStorageObject("b", "p", {}, "image/png").error(), APIError::unauthenticated());
    }
    // The recorder is shared by both clients, so this covers all twelve calls.
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(RestClientTest, ValuesThatCannotBeEncodedAreNeverSent) {
    // JSON has no form for infinity, and nlohmann would write null in its place, which would store
    // a wrong value without notice.
    const nlohmann::json bad = {{"level", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(client.insert("t", bad).error().kind(), APIError::Kind::encoding);
    // The empty filter shows that the encoding error does not depend on which rows are chosen.
    EXPECT_EQ(client.patch("t", {}, bad).error().kind(), APIError::Kind::encoding);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(RestClientTest, RefusesABackendAddressThatIsNotSecure) {
    const SupabaseRestClient insecure(BackendConfig{"http://backend.example.com", "anon-key"}, http, tokens);
    EXPECT_EQ(insecure.select("t", "*", {}, std::nullopt).error().kind(), APIError::Kind::network);
    // Uploads send raw bytes and build a storage address instead of a table one, so the address
    // check is tested for them separately.
    EXPECT_EQ(insecure.uploadStorageObject("b", "p", {}, "image/png").error().kind(), APIError::Kind::network);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(RestClientTest, CancellingTheTaskAbortsTheCall) {
    backend.enqueue("GET", "/rest/v1/t", CannedResponse::held());
    std::promise<std::expected<Bytes, APIError>> outcome;
    auto result = outcome.get_future();
    Task task([&] { outcome.set_value(client.select("t", "*", {}, std::nullopt)); });
    // The request must have arrived before the cancellation, so that a running transfer is aborted
    // and not one that has yet to start.
    ASSERT_TRUE(backend.waitForRequests(1));
    task.cancelAndJoin();
    // The join has ended the lambda, so the promise is filled and get() returns at once.
    EXPECT_EQ(result.get().error(), APIError::cancelled());
}

}  // namespace
