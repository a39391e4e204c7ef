/*
 * Runs an UploadWorker against an in-memory HTTP client, so no network is involved. Two records
 * come together by sequence number: the client keeps each request body under the number that ends
 * its URL, and the worker's stored events supply the order and the final flag. chunks() waits for
 * the worker to go idle before it joins the two.
 */
#pragma once

// For capture tests: a real upload worker whose uploads reach an HTTP client that keeps each
// chunk's bytes and answers 200, so a test reads exactly the chunks the recorder handed over.

#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/SignedURLProvider.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace kavrel::audiotest {

class ChunkCollectingBackend {
public:
    struct Chunk {
        std::vector<std::uint8_t> data;
        std::int64_t sequence = 0;
        bool isFinal = false;
    };

    explicit ChunkCollectingBackend(std::shared_ptr<Clock> clock, std::string recordingId = "rec-1")
        : recordingId_(std::move(recordingId)),
          http_(std::make_shared<Client>()) {
        worker = UploadWorker::create(std::make_shared<ChunkStore>(folder_.path()), http_, std::make_shared<NoAddresses>(),
                                      std::move(clock), std::make_shared<CoreLogger>(std::make_shared<SystemClock>(), 100));
        // The handler writes under `lock_` because chunks() reads `stored_` from the test's side.
        // An event that isn't `stored`, or has no sequence, leaves no trace here.
        worker->setOnEvent([this](const NativeUploadEvent& event) {
            if (event.kind == NativeUploadEventKind::stored && event.sequence) {
                std::lock_guard guard(lock_);
                stored_.emplace_back(*event.sequence, event.mode == "final");
                order.push_back("stored " + std::to_string(*event.sequence));
            }
        });
        (void)worker->configure(recordingId_, std::nullopt, "https://backend.test", std::string("anon"), std::string("token"));
    }
    ~ChunkCollectingBackend() {
        // The handler captures `this`, and `stored_`, `order` and `lock_` are destroyed before
        // `worker`, which is declared first. Shutting down here happens while they all still
        // exist.
        worker->shutdown();
    }

    /// The chunks handed to the worker, in the order they were handed over, once all are uploaded
    /// (waits up to ten seconds).
    std::vector<Chunk> chunks() {
        // 1000 rounds of 10 ms make the ten seconds. When they run out the loop just ends, so the
        // result then holds only the chunks stored so far.
        for (int i = 0; i < 1000 && !worker->isIdle(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard guard(lock_);
        std::vector<Chunk> result;
        for (const auto& [sequence, isFinal] : stored_) {
            // This takes the client's own lock while `lock_` is held; the client never takes the
            // outer one, so the two can't deadlock.
            result.push_back(Chunk{http_->body(sequence), sequence, isFinal});
        }
        return result;
    }

    std::shared_ptr<UploadWorker> worker;
    std::mutex lock_;
    std::vector<std::string> order;  // with the recorder's chunk events, under `lock_`

private:
    class Client final : public HTTPClient {
    public:
        std::expected<HTTPResponse, TransportError> send(const HTTPRequest& request) override {
            const auto slash = request.url.rfind('/');
            std::int64_t sequence = 0;
            if (slash != std::string::npos) {
                const char* begin = request.url.data() + slash + 1;
                // A URL ending in "/12" gives 12. Parsing stops at the first character that isn't
                // a digit, and without digits the sequence stays 0.
                std::from_chars(begin, request.url.data() + request.url.size(), sequence);
            }
            std::lock_guard guard(lock_);
            // A repeated upload of the same sequence replaces the earlier body.
            bodies_[sequence] = request.body.value_or(Bytes{});
            return HTTPResponse{200, {}};
        }
        std::vector<std::uint8_t> body(std::int64_t sequence) {
            std::lock_guard guard(lock_);
            return bodies_[sequence];
        }

    private:
        std::mutex lock_;
        std::map<std::int64_t, Bytes> bodies_;
    };
    class NoAddresses final : public SignedURLProvider {
    public:
        std::expected<std::vector<SignedUploadURL>, APIError> fetchSignedURLs(const std::string&, const std::string&,
                                                                              std::int64_t, std::int64_t) override {
            return std::vector<SignedUploadURL>{};
        }
    };

    std::string recordingId_;
    test::TemporaryFolder folder_;
    std::shared_ptr<Client> http_;
    std::vector<std::pair<std::int64_t, bool>> stored_;
};

}  // namespace kavrel::audiotest
