/*
 * Drives a libcurl-backed HTTP client over real sockets and compares what it returns with what the
 * server recorded. A test scripts an answer first, sends a request, then reads both the returned
 * value and the server's record of what arrived. An answer of whatever status comes back as a
 * value, while timeouts, cancellation, refused requests and oversized answers come back as a
 * TransportError. Servers that reply with raw bytes or drop their connection stand in where a
 * well-formed answer could not show the behaviour. The tests at the end cover the size limit and
 * the resending of requests on a reused connection.
 */
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/CurlLibrary.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "tests/support/ConnectionResetServer.hpp"
#include "tests/support/RawReplyServer.hpp"
#include "tests/support/TestBackend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kavrel;
using namespace kavrel::test;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so request counts start at zero and no queued
// answer leaks from one test into the next.
class CurlHTTPClientTest : public ::testing::Test {
protected:
    // Builds a request for the fixture's backend with a limit of ten seconds and no headers. A
    // body of nullopt means no body at all, which is not the same as an empty Bytes value; the
    // tests rely on that difference.
    HTTPRequest request(std::string method, std::string_view path, std::optional<Bytes> body = std::nullopt) {
        return HTTPRequest{backend.url(path), std::move(method), {}, std::move(body), 10, false};
    }

    // Members are destroyed in reverse order, so the client goes before the server it was talking
    // to.
    TestBackend backend;
    CurlHTTPClient client;
};

TEST_F(CurlHTTPClientTest, SendsMethodPathHeadersAndBodyAsGiven) {
    for (const std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method);
        // 201 rather than 200 shows that the status is read from the answer and not assumed.
        backend.enqueue(method, "/echo", CannedResponse::json(201, R"({"ok":true})"));
        // GET and DELETE go without a body, the other three methods carry JSON, so both shapes of
        // request pass through the same checks.
        auto sent = request(method, "/echo?a=1", method == "GET" || method == "DELETE"
                                                      ? std::nullopt
                                                      : std::optional(toBytes(R"({"x":1})")));
        sent.headers = {{"X-One", "1"}, {"apikey", "key"}, {"Content-Type", "application/json"}};

        const auto response = client.send(sent);

        ASSERT_TRUE(response.has_value()) << response.error().description;
        EXPECT_EQ(response->statusCode, 201);
        EXPECT_EQ(toString(response->body), R"({"ok":true})");
        // The record grows with each round of the loop, so the latest request is the last entry.
        const auto received = backend.requests().back();
        EXPECT_EQ(received.method, method);
        // The server splits the target: "/echo?a=1" is recorded as path "/echo" and raw query
        // "a=1".
        EXPECT_EQ(received.path, "/echo");
        EXPECT_EQ(received.rawQuery, "a=1");
        EXPECT_EQ(received.header("X-One"), "1");
        EXPECT_EQ(received.header("apikey"), "key");
        EXPECT_EQ(received.header("Content-Type"), "application/json");
        // A missing body is compared as an empty string here. This line alone cannot tell no body
        // from an empty one; the hasBody checks further down do that.
        EXPECT_EQ(received.body, sent.body ? toString(*sent.body) : "");
    }
}

TEST_F(CurlHTTPClientTest, EveryStatusIsAnAnswerNotAFailure) {
    for (const int status : {200, 204, 299, 300, 401, 404, 500, 503}) {
        SCOPED_TRACE(status);
        // HTTP allows no body with 204. The other bodies contain their own status, for example
        // "body 404", so an answer left over from an earlier round would be noticed.
        const std::string body = status == 204 ? "" : "body " + std::to_string(status);
        backend.enqueue("GET", "/status", CannedResponse::text(status, body));
        const auto response = client.send(request("GET", "/status"));
        ASSERT_TRUE(response.has_value()) << response.error().description;
        EXPECT_EQ(response->statusCode, status);
        EXPECT_EQ(toString(response->body), body);
        // 299 and 300 sit on either side of the upper bound, yet both arrive as values; only
        // isSuccess tells them apart.
        EXPECT_EQ(response->isSuccess(), status >= 200 && status <= 299);
    }
}

// libcurl is opened at run time: a machine without it, or with something else under its name,
// gets a reason that names the file, never a crash.
TEST(CurlLibrary, OpensLibcurlAndNamesWhatIsMissing) {
    const auto installed = CurlLibrary::load(CurlLibrary::fileName);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    // Calling through the loaded table shows that the symbol was resolved, not merely that the
    // file opened.
    EXPECT_NE((*installed)->easy_strerror(CURLE_OK), nullptr);

    // Two different failures: the first name matches no file, while the second is a real system
    // library that opens but lacks the first curl symbol looked up.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"libcurl-not-installed.so.4", "cannot open libcurl-not-installed.so.4"},
        {"libm.so.6", "libm.so.6 has no curl_global_init"},
    };
    for (const auto& [name, reason] : broken) {
        const auto loaded = CurlLibrary::load(name);
        ASSERT_FALSE(loaded.has_value()) << name;
        // Only the start is compared, which leaves room for system-dependent detail after the
        // reason.
        EXPECT_TRUE(loaded.error().starts_with(reason)) << loaded.error();
    }
}

TEST(HTTPResponse, SuccessIsExactly200To299) {
    // Status 0 is what an answer without a status line gets, so it has to count as a failure.
    // 199/200 and 299/300 test both edges of the range.
    for (const auto& [status, success] :
         std::vector<std::pair<int, bool>>{{0, false}, {199, false}, {200, true}, {204, true}, {299, true},
                                           {300, false}, {401, false}, {500, false}}) {
        // The extra parentheses keep the comma inside the braces from being read as a separator
        // between macro arguments.
        EXPECT_EQ((HTTPResponse{status, {}}.isSuccess()), success) << status;
    }
}

TEST_F(CurlHTTPClientTest, NoBodySendsNoneAndAnEmptyBodySendsAnEmptyOne) {
    for (const std::string method : {"GET", "POST", "DELETE"}) {
        SCOPED_TRACE(method);
        // No answer is queued in this test. The backend's default reply is enough, because a reply
        // of any status makes has_value true.
        ASSERT_TRUE(client.send(request(method, "/none")).has_value());
        // An engaged but empty body must still be announced, so the server sees Content-Length 0
        // instead of no length at all, for GET and DELETE as well as POST.
        ASSERT_TRUE(client.send(request(method, "/empty", Bytes{})).has_value());

        const auto none = backend.requests(method, "/none").back();
        EXPECT_FALSE(none.hasBody());
        const auto empty = backend.requests(method, "/empty").back();
        EXPECT_TRUE(empty.hasBody());
        EXPECT_EQ(empty.header("Content-Length"), "0");
        EXPECT_EQ(empty.body, "");
    }
}

TEST_F(CurlHTTPClientTest, SendsOneHeaderForNamesThatDifferOnlyInLetterCase) {
    auto sent = request("GET", "/x");
    // Header names are case-insensitive in HTTP, so these two entries name the same header. The
    // test fixes that one of them is sent, not which value is kept.
    sent.headers = {{"Authorization", "Bearer a"}, {"authorization", "Bearer b"}};
    ASSERT_TRUE(client.send(sent).has_value());
    int count = 0;
    const auto received = backend.requests().back();
    // Walks the raw header list, because a lookup by name gives one value and would hide a second
    // header.
    for (const auto& [name, value] : received.headers) {
        if (name == "Authorization" || name == "authorization") ++count;
    }
    EXPECT_EQ(count, 1);
}

TEST_F(CurlHTTPClientTest, AddsNoMediaTypeOrExpectationOfItsOwn) {
    // Two mebibytes, 2,097,152 bytes. libcurl by default gives a POST a form media type, and for
    // large bodies may add an Expect header and wait for the server's go-ahead. Both must be
    // suppressed, so that only headers the caller set describe the body.
    const Bytes large(2 * 1024 * 1024, 'a');
    ASSERT_TRUE(client.send(request("POST", "/large", large)).has_value());
    const auto received = backend.requests().back();
    EXPECT_FALSE(received.header("Content-Type").has_value());
    EXPECT_FALSE(received.header("Expect").has_value());
    // The full size shows that the body still arrives whole without the Expect exchange.
    EXPECT_EQ(received.body.size(), large.size());
}

TEST_F(CurlHTTPClientTest, ReturnsARedirectInsteadOfFollowingIt) {
    CannedResponse redirect = CannedResponse::text(302, "moved");
    // The target lies on the same backend, so a followed redirect would show up there as a second
    // request.
    redirect.headers = {{"Location", backend.url("/elsewhere")}};
    backend.enqueue("GET", "/start", redirect);

    const auto response = client.send(request("GET", "/start"));

    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->statusCode, 302);
    EXPECT_EQ(backend.requestCount(), 1u);
    EXPECT_TRUE(backend.requests("GET", "/elsewhere").empty());
}

TEST_F(CurlHTTPClientTest, AnAnswerThatIsNotHTTPHasStatusZero) {
    // The reply has no status line, so there is no status to report: the result is 0 with all
    // sixteen bytes as the body. This server has its own address, which is why the request is
    // built by hand instead of through the fixture's helper.
    RawReplyServer raw("this is not http");
    const auto response = client.send(HTTPRequest{raw.baseURL() + "/x", "GET", {}, std::nullopt, 10, false});
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(response->statusCode, 0);
    EXPECT_EQ(toString(response->body), "this is not http");
    EXPECT_FALSE(response->isSuccess());
}

TEST_F(CurlHTTPClientTest, TimesOutWhenTheAnswerTakesLongerThanTheRequestAllows) {
    backend.enqueue("GET", "/slow", CannedResponse::held());
    auto sent = request("GET", "/slow");
    // The fraction has to survive the conversion for libcurl: cut to whole seconds, 0.2 would
    // become 0, which libcurl takes as no limit.
    sent.timeout = 0.2;

    const auto response = client.send(sent);

    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, TransportError::Kind::timedOut);
    EXPECT_FALSE(response.error().description.empty());
}

TEST_F(CurlHTTPClientTest, ASlowAnswerWithinTheTimeOutArrives) {
    CannedResponse slow = CannedResponse::text(200, "late");
    // 300 ms is well inside the helper's ten seconds, so the delay alone must not turn into an
    // error.
    slow.delay = 300ms;
    backend.enqueue("GET", "/slow", slow);
    const auto response = client.send(request("GET", "/slow"));
    ASSERT_TRUE(response.has_value()) << response.error().description;
    EXPECT_EQ(toString(response->body), "late");
}

TEST_F(CurlHTTPClientTest, CancellingTheTaskAbortsARunningTransferAtOnce) {
    backend.enqueue("GET", "/held", CannedResponse::held());
    auto sent = request("GET", "/held");
    // Long enough that the timeout cannot be what ends the transfer; only the cancellation can.
    sent.timeout = 60;
    std::promise<std::expected<HTTPResponse, TransportError>> outcome;
    auto result = outcome.get_future();
    // The lambda refers to outcome, sent and client by reference, so they must outlive the task.
    Task task([&] { outcome.set_value(client.send(sent)); });
    // Waits until the request has reached the backend. Cancelling earlier could hit the case where
    // nothing is sent, which the next test covers.
    ASSERT_TRUE(backend.waitForRequests(1));

    const auto before = std::chrono::steady_clock::now();
    task.cancelAndJoin();

    // A zero wait only polls. After the join the result must already be there, and checking first
    // keeps get() from blocking if it is not.
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    const auto response = result.get();
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, TransportError::Kind::cancelled);
    // Only a hang guard: without the abort the transfer would run for its full minute.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST_F(CurlHTTPClientTest, AnAlreadyCancelledTaskSendsNothing) {
    std::stop_source stopped;
    // Stopping before the send is the point: the token is already triggered when the client first
    // looks at it.
    stopped.request_stop();
    std::optional<std::expected<HTTPResponse, TransportError>> response;
    // send has no token parameter; it picks up the one that runWithStopToken sets for the code it
    // runs.
    Task::runWithStopToken(stopped.get_token(), [&] { response = client.send(request("GET", "/x")); });
    ASSERT_FALSE(response->has_value());
    EXPECT_EQ(response->error().kind, TransportError::Kind::cancelled);
    // The error kind alone would also fit a transfer cut off midway. Zero requests shows that it
    // did not begin.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(CurlHTTPClientTest, NoListenerIsAFailureWithTheStacksDescription) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once and the kind is failed, not timedOut.
    const auto response = client.send(HTTPRequest{"http://127.0.0.1:1/x", "GET", {}, std::nullopt, 10, false});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, TransportError::Kind::failed);
    EXPECT_FALSE(response.error().description.empty());
}

TEST_F(CurlHTTPClientTest, RefusesUnsafeRequestsWithoutSendingThem) {
    struct Case {
        std::string name;
        HTTPRequest request;
    };
    HTTPRequest injected = request("GET", "/x");
    // Written out as it stands, the line break would end X-Token after "abc" and make "X-Evil: 1"
    // a header of its own.
    injected.headers = {{"X-Token", "abc\r\nX-Evil: 1"}};
    HTTPRequest badName = request("GET", "/x");
    // An HTTP header name is a token, and a token cannot contain a space.
    badName.headers = {{"Bad Name", "1"}};
    // The method is the first thing on the request line. Written as is, this one would give a
    // complete request line for /other, and the rest, " /x HTTP/1.1", would become the value of a
    // header X.
    HTTPRequest badMethod = request("GET /other HTTP/1.1\r\nX:", "/x");
    // The ftp case uses the loopback address, so only its scheme can be the reason for the
    // refusal. The last three cases have a good address and one bad part each.
    const std::vector<Case> cases = {
        {"plain http to another host", HTTPRequest{"http://example.com/x", "GET", {}, std::nullopt, 10, false}},
        {"another scheme", HTTPRequest{"ftp://127.0.0.1/x", "GET", {}, std::nullopt, 10, false}},
        {"a local file", HTTPRequest{"file:///etc/passwd", "GET", {}, std::nullopt, 10, false}},
        {"no address", HTTPRequest{"not an address", "GET", {}, std::nullopt, 10, false}},
        {"a header value with a line break", injected},
        {"a header name that is no token", badName},
        {"a method that is no token", badMethod},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto response = client.send(item.request);
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind, TransportError::Kind::failed);
    }
    // The last three cases aim at this backend, so a count of zero shows that they were stopped
    // before anything was written to it.
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(CurlHTTPClientTest, ManyThreadsMaySendAtOnce) {
    // A handler builds each answer from the request's own n. Queued answers would go out in order
    // of arrival, which is not fixed when threads race.
    backend.on("GET", "/parallel", [](const RecordedRequest& received) {
        return CannedResponse::text(200, received.queryValue("n").value_or("?"));
    });
    constexpr int count = 8;
    std::vector<std::future<std::string>> answers;
    for (int n = 0; n < count; ++n) {
        // std::launch::async forces a separate thread. With the default policy the calls could be
        // deferred and run one after another in get(). The threads share the fixture's one client.
        answers.push_back(std::async(std::launch::async, [this, n] {
            const auto response = client.send(request("GET", "/parallel?n=" + std::to_string(n)));
            // On failure the description takes the place of the body, so the comparison below
            // prints the reason.
            return response ? toString(response->body) : response.error().description;
        }));
    }
    for (int n = 0; n < count; ++n) {
        // Future n must hold exactly its own number; answers swapped between two transfers would
        // fail here.
        EXPECT_EQ(answers[static_cast<std::size_t>(n)].get(), std::to_string(n));
    }
}

}  // namespace

TEST_F(CurlHTTPClientTest, AnAnswerLongerThanTheRequestAcceptsFailsClearly) {
    struct Case {
        std::size_t limit;
        std::size_t size;
        bool accepted;
    };
    // The limit is inclusive and counts body bytes: with 1000, a body of 1000 passes and 1001
    // fails. The last two rows check the same edge at the default limit.
    const std::vector<Case> cases{
        {1000, 999, true},
        {1000, 1000, true},
        {1000, 1001, false},
        {1000, 0, true},
        {HTTPRequest::defaultMaxResponseBytes, HTTPRequest::defaultMaxResponseBytes, true},
        {HTTPRequest::defaultMaxResponseBytes, HTTPRequest::defaultMaxResponseBytes + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " / " + std::to_string(c.size));
        backend.enqueue("GET", "/big", CannedResponse::text(200, std::string(c.size, 'x')));
        auto sent = request("GET", "/big");
        sent.maxResponseBytes = c.limit;
        const auto response = client.send(sent);
        // Stops the test on a mismatch, because the branches below read the value or the error
        // according to c.accepted.
        ASSERT_EQ(response.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(response->body.size(), c.size);
        } else {
            EXPECT_EQ(response.error().kind, TransportError::Kind::failed);
            // The message has to name the limit that was in force, for example "larger than the
            // 1000 bytes".
            EXPECT_NE(response.error().description.find("larger than the " + std::to_string(c.limit) + " bytes"),
                      std::string::npos)
                << response.error().description;
        }
    }
}

TEST_F(CurlHTTPClientTest, AnAnswerWithoutAnnouncedLengthIsCutOffAtTheLimit) {
    // Chunked, so only the bytes themselves show the size.
    const auto chunked = [](std::size_t size) {
        std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        char head[32];
        // Chunk sizes are hexadecimal: 500 becomes "1f4" and 501 becomes "1f5". Even a 64-bit size
        // needs only 16 digits plus the line break and terminator, so 32 bytes suffice.
        std::snprintf(head, sizeof head, "%zx\r\n", size);
        // The zero-length chunk marks the end of the body; without it the reply would count as cut
        // short.
        return reply + head + std::string(size, 'y') + "\r\n0\r\n\r\n";
    };
    for (const auto& [size, accepted] : std::vector<std::pair<std::size_t, bool>>{{500, true}, {501, false}}) {
        RawReplyServer raw(chunked(size));
        HTTPRequest sent{raw.baseURL() + "/x", "GET", {}, std::nullopt, 10, false};
        // The limit applies to the decoded body: 500 bytes of data pass although the reply with
        // its headers and chunk framing is longer.
        sent.maxResponseBytes = 500;
        const auto response = client.send(sent);
        EXPECT_EQ(response.has_value(), accepted) << size;
        if (response) {
            EXPECT_EQ(response->body.size(), size);
        }
    }
}

TEST(CurlHTTPClientResend, ARequestThatMayNotArriveTwiceFailsWhenItsConnectionDiesInsteadOfGoingAgain) {
    // The server processes the request, then its connection dies before the answer. libcurl
    // sends a request again by itself when that happens to a connection it reused.
    struct Case {
        const char* name;
        std::string method;
        // Left empty, the method decides whether a request may go again; a value set by the caller
        // overrides that.
        std::optional<bool> idempotent;
        // How often the server must have seen the request: 1 means the failure was reported at
        // once, 2 means it was sent again.
        int arrivals;
        bool answered;
    };
    // POST and PATCH may have an effect each time they arrive, so by default they are not
    // repeated. PUT is idempotent by definition in HTTP and may be.
    const std::vector<Case> cases{
        {"a POST reaches the server once and fails", "POST", std::nullopt, 1, false},
        {"so does a PATCH", "PATCH", std::nullopt, 1, false},
        {"a POST its caller calls idempotent goes again", "POST", true, 2, true},
        {"a PUT goes again", "PUT", std::nullopt, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and client for each case, so that no connection or arrival count carries
        // over.
        ConnectionResetServer server("/target");
        CurlHTTPClient client;
        // A first request leaves a kept-alive connection for the next one to reuse.
        ASSERT_TRUE(client.send(HTTPRequest{server.baseURL() + "/warm", "GET", {}, std::nullopt, 10, false}));
        HTTPRequest request{server.baseURL() + "/target", c.method, {{"Content-Type", "application/json"}},
                            toBytes(R"({"recording_id":"rec-1"})"), 10, false};
        request.idempotent = c.idempotent;
        const auto answer = client.send(request);
        // Counted at the server, because the client's result does not show how often the request
        // was processed.
        EXPECT_EQ(server.arrivals(c.method, "/target"), c.arrivals);
        EXPECT_EQ(answer.has_value(), c.answered);
        // EXPECT does not stop the test, so the second condition keeps error() from being read on
        // an answer that unexpectedly succeeded.
        if (!c.answered && !answer) {
            EXPECT_EQ(answer.error().kind, TransportError::Kind::failed);
        }
    }
}
