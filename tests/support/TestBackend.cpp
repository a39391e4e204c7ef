/*
 * Runs a scripted HTTP or HTTPS server on a loopback port inside the test process. A worker thread
 * turns each request into a RecordedRequest, stores it, picks an answer (queued first, then the
 * route's handler, then the fallback, else 404), waits out any delay or hold and fills in the
 * response. Scripting and inspection calls from the test share that state under one lock. The
 * constructor returns once the listener runs or has ended; the destructor lets waiting answers go
 * before it stops the server and joins the thread.
 */
#include "tests/support/TestBackend.hpp"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#if defined(__SANITIZE_THREAD__)
// The server library comes prebuilt, without ThreadSanitizer's instrumentation: the runtime
// sees its memcpy and memcmp calls but not the atomics that order them, and reports races
// between its own worker threads that are not there. Our handlers stay fully checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace kavrel::test {

namespace {

// Returns -1 for a character that is no hex digit, which percentDecoded uses to tell a real escape
// from a stray "%".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a%20b+c%zz" becomes "a b c%zz": %20 is 2 * 16 + 0 = 32, a space, and a malformed or cut-off
// escape stays as written.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (text[i] == '+') {
            decoded += ' ';
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty items are skipped and only the first
// "=" divides. Splitting comes before decoding, so an encoded "&" stays inside its value.
RecordedRequest::Pairs parseQuery(std::string_view raw) {
    RecordedRequest::Pairs items;
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        const auto item = raw.substr(0, amp);
        const auto eq = item.find('=');
        if (!item.empty()) {
            items.emplace_back(percentDecoded(item.substr(0, eq)),
                               eq == std::string_view::npos ? std::string() : percentDecoded(item.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        raw.remove_prefix(amp + 1);
    }
    return items;
}

using RouteKey = std::pair<std::string, std::string>;

}  // namespace

struct TestBackend::State {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread listener;
    int port = 0;
    // Set when listening returns, so the constructor's wait also ends if the listener fails at
    // once.
    std::atomic<bool> listenerEnded{false};

    // Guards the members below; server, tls and port are set before the listener thread starts and
    // stay as they are.
    mutable std::mutex lock;
    // Signals a new request, a release and the shutdown alike, so each waiter checks its own
    // condition.
    mutable std::condition_variable changed;
    std::vector<RecordedRequest> recorded;
    std::map<RouteKey, std::deque<CannedResponse>> queued;
    std::map<RouteKey, Handler> routes;
    Handler fallback;
    bool released = false;
    bool stopping = false;
    std::set<std::string> peers;  // one per connection

    // "/a?x=1" is split into path "/a" and raw query "x=1"; "/a?" leaves the query empty, just as
    // "/a" does.
    RecordedRequest record(const httplib::Request& request, std::string body) {
        RecordedRequest recordedRequest;
        recordedRequest.method = request.method;
        const std::string_view target = request.target;
        const auto question = target.find('?');
        recordedRequest.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) {
            recordedRequest.rawQuery = std::string(target.substr(question + 1));
            recordedRequest.query = parseQuery(recordedRequest.rawQuery);
        }
        for (const auto& [name, value] : request.headers) {
            // httplib adds the peer's address as a header of its own; it was not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                continue;
            }
            recordedRequest.headers.emplace_back(name, value);
        }
        recordedRequest.body = std::move(body);
        return recordedRequest;
    }

    // Records first, so waitForRequests can see a request whose answer is still held back. With
    // two answers queued for a route, its first two requests get those in order and the third
    // reaches the handler.
    CannedResponse answerFor(const RecordedRequest& request) {
        Handler handler;
        {
            std::unique_lock guard(lock);
            recorded.push_back(request);
            changed.notify_all();
            const RouteKey key{request.method, request.path};
            if (auto queue = queued.find(key); queue != queued.end() && !queue->second.empty()) {
                CannedResponse response = std::move(queue->second.front());
                queue->second.pop_front();
                return response;
            }
            if (auto route = routes.find(key); route != routes.end()) {
                handler = route->second;
            } else {
                handler = fallback;
            }
        }
        // The handler is a copy and runs without the lock, so it may block, or call this backend's
        // own methods, while other requests go on.
        if (handler) return handler(request);
        return CannedResponse::text(404, "no scripted answer for " + request.method + " " + request.path);
    }

    // A delay runs out before a hold begins, and a release does not shorten it; the shutdown cuts
    // both short.
    void wait(const CannedResponse& response) {
        std::unique_lock guard(lock);
        if (response.delay.count() > 0) {
            changed.wait_for(guard, response.delay, [&] { return stopping; });
        }
        if (response.hold) {
            changed.wait(guard, [&] { return stopping || released; });
        }
    }

    void serve(const httplib::Request& request, httplib::Response& answer, std::string body) {
        {
            std::lock_guard guard(lock);
            // Requests on one kept-alive connection share address and port, so the set counts them
            // once.
            peers.insert(request.remote_addr + ":" + std::to_string(request.remote_port));
        }
        const RecordedRequest recordedRequest = record(request, std::move(body));
        const CannedResponse response = answerFor(recordedRequest);
        wait(response);
        answer.status = response.status;
        for (const auto& [name, value] : response.headers) {
            answer.set_header(name, value);
        }
        if (!response.body.empty()) {
            answer.set_content(response.body, response.contentType);
        }
    }
};

TestBackend::TestBackend() : TestBackend(std::nullopt) {}

TestBackend::TestBackend(std::optional<Tls> tls) : state_(std::make_unique<State>()) {
    // A client that gives up closes its connection; writing the late answer must not end the test.
    std::signal(SIGPIPE, SIG_IGN);

    State& state = *state_;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(tls->certificateFile.c_str(), tls->keyFile.c_str());
        if (!secure->is_valid()) throw std::runtime_error("test backend: the certificate or key cannot be used");
        state.server = std::move(secure);
        state.tls = true;
    } else {
        state.server = std::make_unique<httplib::Server>();
    }
    // Held and delayed answers each occupy a worker; the default pool is sized by the core
    // count, which on a small machine is less than some tests keep waiting at once.
    state.server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Like a production server, many requests per connection (the library's default is 5).
    state.server->set_keep_alive_max_count(1000);
    // The handlers refer to the state by address: it lives on the heap, and the destructor joins
    // the listener before it is freed.
    const auto plain = [&state](const httplib::Request& request, httplib::Response& answer) {
        state.serve(request, answer, request.body);
    };
    // Reads a body only when one was announced: a request without one has nothing to read.
    const auto withBody = [&state](const httplib::Request& request, httplib::Response& answer,
                                   const httplib::ContentReader& reader) {
        std::string body;
        if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
            reader([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
        }
        state.serve(request, answer, std::move(body));
    };
    // One pattern takes any path, since answerFor does the routing by exact path.
    const std::string any = ".*";
    state.server->Get(any, plain);
    state.server->Options(any, plain);
    state.server->Post(any, withBody);
    state.server->Put(any, withBody);
    state.server->Patch(any, withBody);
    state.server->Delete(any, withBody);

    // Bound here and not in the thread, so a failure can be thrown and the port is known when the
    // constructor returns.
    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0) {
        throw std::runtime_error("test backend: no free port on 127.0.0.1");
    }
    state.listener = std::thread([&state] {
        state.server->listen_after_bind();
        state.listenerEnded = true;
    });
    // stop() only reaches a server that is already running.
    while (!state.server->is_running() && !state.listenerEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestBackend::~TestBackend() {
    {
        std::lock_guard guard(state_->lock);
        // Must come before stop: a held answer occupies a worker that the listener waits for when
        // it ends, so the join would otherwise hang.
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server->stop();
    if (state_->listener.joinable()) state_->listener.join();
}

int TestBackend::port() const { return state_->port; }

std::string TestBackend::baseURL() const {
    return (state_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(state_->port);
}

std::size_t TestBackend::connectionCount() const {
    std::lock_guard guard(state_->lock);
    return state_->peers.size();
}

std::string TestBackend::url(std::string_view pathAndQuery) const { return baseURL() + std::string(pathAndQuery); }

// Answers for the same method and path line up, while on() replaces the earlier handler. To match,
// the path must be as sent: percent-encoded and without the query.
void TestBackend::enqueue(std::string method, std::string path, CannedResponse response) {
    std::lock_guard guard(state_->lock);
    state_->queued[{std::move(method), std::move(path)}].push_back(std::move(response));
}

void TestBackend::on(std::string method, std::string path, Handler handler) {
    std::lock_guard guard(state_->lock);
    state_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void TestBackend::setFallback(Handler handler) {
    std::lock_guard guard(state_->lock);
    state_->fallback = std::move(handler);
}

// Stays in force: answers with a hold that come later pass straight through until holdAgain.
void TestBackend::releaseHeld() {
    {
        std::lock_guard guard(state_->lock);
        state_->released = true;
    }
    state_->changed.notify_all();
}

void TestBackend::holdAgain() {
    std::lock_guard guard(state_->lock);
    state_->released = false;
}

std::vector<RecordedRequest> TestBackend::requests() const {
    std::lock_guard guard(state_->lock);
    return state_->recorded;
}

std::vector<RecordedRequest> TestBackend::requests(std::string_view method, std::string_view path) const {
    std::lock_guard guard(state_->lock);
    std::vector<RecordedRequest> matching;
    for (const auto& request : state_->recorded) {
        if (request.method == method && request.path == path) matching.push_back(request);
    }
    return matching;
}

std::size_t TestBackend::requestCount() const {
    std::lock_guard guard(state_->lock);
    return state_->recorded.size();
}

// Counts from the backend's start, so requests already recorded satisfy it at once. True means
// they arrived, not that they were answered.
bool TestBackend::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] { return state_->recorded.size() >= count; });
}

}  // namespace kavrel::test
