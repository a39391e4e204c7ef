#pragma once

#include "tests/support/CannedResponse.hpp"
#include "tests/support/RecordedRequest.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::test {

/// A real HTTP server on 127.0.0.1 and a free port, for tests of code that talks to the backend.
///
/// Each test scripts the answers: queued answers per method and path (each used once, in
/// order), then a handler per method and path, then the fallback (404 unless set). Every request
/// is recorded as it arrives, before its answer is given. Paths are matched as sent (still
/// percent-encoded, without the query). Handlers run on the server's threads, several at once:
/// they must be safe for that. Stopping (the destructor) cuts delays and held answers short.
class TestBackend {
public:
    using Handler = std::function<CannedResponse(const RecordedRequest&)>;

    /// A certificate and its key (PEM files) for a backend that speaks TLS.
    struct Tls {
        std::string certificateFile;
        std::string keyFile;
    };

    TestBackend();
    /// With `tls`, the backend answers "https" only.
    explicit TestBackend(std::optional<Tls> tls);
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    int port() const;
    /// "http://127.0.0.1:<port>" ("https" with TLS)
    std::string baseURL() const;
    /// How many connections requests arrived on so far.
    std::size_t connectionCount() const;
    /// `baseURL()` followed by `pathAndQuery` (which starts with "/").
    std::string url(std::string_view pathAndQuery) const;

    void enqueue(std::string method, std::string path, CannedResponse response);
    void on(std::string method, std::string path, Handler handler);
    void setFallback(Handler handler);

    /// Lets every held answer go, and every answer held from now on until `holdAgain()`.
    void releaseHeld();
    void holdAgain();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    std::size_t requestCount() const;
    /// Blocks (real time, up to `timeout`) until at least `count` requests have arrived.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kavrel::test
