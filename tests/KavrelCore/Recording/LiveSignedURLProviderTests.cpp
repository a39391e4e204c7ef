/*
 * Checks which upload addresses the provider keeps, what it sends to get them and how it reports
 * failures. The tests queue canned replies on a local server before each fetchSignedURLs call,
 * then compare the result and the recorded request. ToLocalServer lets the provider see a hosted
 * base address while the traffic stays on this computer.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "tests/support/RecordingHTTPClient.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using namespace kavrel::test;

namespace {

class LiveSignedURLProviderTest : public ::testing::Test {
protected:
    // Uses the local server's own address as the base, so the rules for a local backend apply. The
    // test for a hosted backend has to build its own provider.
    LiveSignedURLProvider makeProvider() {
        return LiveSignedURLProvider(AppConfig(backend.baseURL(), "anon-key", "macos", "1.0.0", "1", "ios",
                                               "kavrel-mac", "kavrey", "mac_audio_chunks", "/tmp"),
                                     http);
    }

    TestBackend backend;
    std::shared_ptr<RecordingHTTPClient> http = std::make_shared<RecordingHTTPClient>(std::make_shared<CurlHTTPClient>());
    const std::string path = "/functions/v1/generate-upload-urls";
};

// Stands in for the hosted backend: every request goes to the local test server instead.
class ToLocalServer final : public HTTPClient {
public:
    ToLocalServer(std::string hostedBase, std::string localBase)
        : hostedBase_(std::move(hostedBase)), localBase_(std::move(localBase)) {}

    // Only the leading base is swapped: the hosted base plus /functions/v1/generate-upload-urls
    // becomes the local base plus the same path. A URL with any other start goes out unchanged.
    std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override {
        HTTPRequest local = request;
        if (local.url.starts_with(hostedBase_)) local.url = localBase_ + local.url.substr(hostedBase_.size());
        return inner_.send(local);
    }

private:
    std::string hostedBase_;
    std::string localBase_;
    CurlHTTPClient inner_;
};

}  // namespace

TEST_F(LiveSignedURLProviderTest, AHostedBackendMayNotSendChunksToThisComputer) {
    backend.enqueue("POST", path,
                    CannedResponse::json(200, R"({"urls":[{"sequence":5,"url":"https://s.example/a?sig=1"},)"
                                              R"({"sequence":6,"url":"http://127.0.0.1:9/b"},)"
                                              R"({"sequence":7,"url":"http://localhost:9/c"}]})"));
    const std::string hosted = "https://abc.supabase.co";
    LiveSignedURLProvider provider(AppConfig(hosted, "anon-key", "macos", "1.0.0", "1", "ios", "kavrel-mac", "kavrey",
                                             "mac_audio_chunks", "/tmp"),
                                   std::make_shared<ToLocalServer>(hosted, backend.baseURL()));
    const auto urls = provider.fetchSignedURLs("rec-1", "secret-1", 5, 50);
    ASSERT_TRUE(urls.has_value());
    // Entries 6 and 7 point at loopback hosts and are dropped under a hosted base, without failing
    // the rest of the reply.
    EXPECT_EQ(*urls, (std::vector<SignedUploadURL>{{5, "https://s.example/a?sig=1"}}));
}

TEST_F(LiveSignedURLProviderTest, AsksWithTheSecretOnlyAndKeepsSecureAddresses) {
    backend.enqueue("POST", path,
                    CannedResponse::json(200, R"({"urls":[{"sequence":5,"url":"https://s.example/a?sig=1"},)"
                                              R"({"sequence":6,"url":"http://127.0.0.1:9/b"},)"
                                              R"({"sequence":7,"url":"http://storage.example/c"},)"
                                              R"({"sequence":8,"url":"not a url"},{"sequence":9,"url":"file:///etc/x"}],"x":1})"));
    auto provider = makeProvider();
    const auto urls = provider.fetchSignedURLs("rec-1", "secret-1", 5, 50);
    ASSERT_TRUE(urls.has_value());
    // Under a local base, loopback entry 6 stays despite plain http. Entry 7 is plain http to
    // another host, 8 is no URL and 9 has a file scheme, so all three go.
    EXPECT_EQ(*urls, (std::vector<SignedUploadURL>{{5, "https://s.example/a?sig=1"}, {6, "http://127.0.0.1:9/b"}}));

    const auto received = backend.requests().at(0);
    EXPECT_EQ(received.body, R"({"count":50,"recording_id":"rec-1","start_sequence":5})");
    EXPECT_EQ(received.header("x-recording-secret"), "secret-1");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("apikey"), std::nullopt);
    EXPECT_EQ(received.header("Authorization"), std::nullopt);
    // Read from the wrapping client, because the timeout and the cache flag cannot be seen in what
    // the server received.
    const auto sent = http->requests().at(0);
    EXPECT_EQ(sent.headers.size(), 2u);
    EXPECT_EQ(sent.timeout, 20);
    EXPECT_FALSE(sent.bypassCache);
}

TEST_F(LiveSignedURLProviderTest, FailuresCarryTheStatusOrTheDecodingReason) {
    auto provider = makeProvider();
    backend.enqueue("POST", path, CannedResponse::json(401, R"({"error_code":"E","message":"m"})"));
    auto urls = provider.fetchSignedURLs("rec-1", "s", 1, 50);
    ASSERT_FALSE(urls.has_value());
    // The expected error holds the status alone, although the body offers both a code and a
    // message.
    EXPECT_EQ(urls.error(), APIError::http(401, std::nullopt, std::nullopt));
    EXPECT_EQ(backend.requestCount(), 1u);  // no second try after a 401

    // A sequence given as text, a missing list, an array at the top and an empty body all count as
    // decoding errors, even with status 200.
    for (const char* body : {R"({"urls":[{"sequence":"1","url":"https://a"}]})", R"({})", "[]", ""}) {
        backend.enqueue("POST", path, CannedResponse::json(200, body));
        urls = provider.fetchSignedURLs("rec-1", "s", 1, 50);
        ASSERT_FALSE(urls.has_value()) << body;
        EXPECT_EQ(urls.error().kind(), APIError::Kind::decoding) << body;
    }

    // An empty list is a valid answer and must not be confused with a failure.
    backend.enqueue("POST", path, CannedResponse::json(200, R"({"urls":[]})"));
    urls = provider.fetchSignedURLs("rec-1", "s", 1, 50);
    ASSERT_TRUE(urls.has_value());
    EXPECT_TRUE(urls->empty());
}
