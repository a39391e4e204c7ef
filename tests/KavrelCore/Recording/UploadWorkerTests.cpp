/*
 * Runs the real upload worker, chunk store and curl client against a local backend with fake
 * storage, and checks routes, retries, acknowledgements and what stays on disk. A test usually
 * builds the worker, configures a recording, enqueues chunks and then waits for the events that
 * the worker's callback puts into the log. Back-off and pauses run on a manual clock that the
 * tests advance, while requests, gates and event waits take real time. A test that needs a token
 * provider sets it before it builds the worker.
 */
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "tests/support/RecordingHTTPClient.hpp"
#include "tests/support/TestBackend.hpp"

#include "FakeStorage.hpp"
#include "SwitchableProxy.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "UploadEventLog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <nlohmann/json.hpp>
#include <thread>

using namespace kavrel;
using namespace kavrel::test;
using namespace std::chrono_literals;
using Kind = NativeUploadEventKind;

namespace {

// The manual clock starts here, so the time a test has let pass is the difference between the
// clock and this value.
const Date uploadWorkerStart = Date{} + std::chrono::seconds(1'700'000'000);

// Builds a payload that depends on the sequence, so a test can compute it again and notice swapped
// chunks. Sequence 10 gives a 9-byte piece: 456 repeats make 4104 bytes, which are then cut to
// 4096.
std::vector<std::uint8_t> chunk(std::int64_t sequence, std::size_t size = 4096) {
    const std::string piece = "chunk-" + std::to_string(sequence) + ";";
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), piece.begin(), piece.end());
    bytes.resize(size);
    return bytes;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

/// A provider whose answer a test sets.
class StubURLProvider final : public SignedURLProvider {
public:
    // The same answer is returned on each call, whatever recording or range is asked for.
    explicit StubURLProvider(std::expected<std::vector<SignedUploadURL>, APIError> answer) : answer_(std::move(answer)) {}
    std::expected<std::vector<SignedUploadURL>, APIError> fetchSignedURLs(const std::string&, const std::string&,
                                                                          std::int64_t, std::int64_t) override {
        ++calls;
        return answer_;
    }
    // Atomic, so a test can read it while another thread is fetching.
    std::atomic<int> calls{0};

private:
    std::expected<std::vector<SignedUploadURL>, APIError> answer_;
};

/// A provider whose answers take a while, as over a slow network.
class SlowURLProvider final : public SignedURLProvider {
public:
    SlowURLProvider(std::shared_ptr<SignedURLProvider> inner, std::chrono::milliseconds delay)
        : inner_(std::move(inner)), delay_(delay) {}
    std::expected<std::vector<SignedUploadURL>, APIError> fetchSignedURLs(const std::string& recordingId,
                                                                          const std::string& secret,
                                                                          std::int64_t start,
                                                                          std::int64_t count) override {
        // Counted and noted before the delay, so a second fetch that starts during the first one
        // shows up as well.
        ++calls;
        {
            // The lock covers the list and not the sleep; otherwise overlapping fetches would run
            // one after the other and hide the overlap that a test looks for.
            std::lock_guard guard(startsLock);
            starts.push_back(start);
        }
        // Sleeps in real time: the manual clock plays no part here, so no test has to advance it
        // for the answer to come.
        std::this_thread::sleep_for(delay_);
        return inner_->fetchSignedURLs(recordingId, secret, start, count);
    }
    std::atomic<int> calls{0};
    std::mutex startsLock;
    std::vector<std::int64_t> starts;

private:
    std::shared_ptr<SignedURLProvider> inner_;
    std::chrono::milliseconds delay_;
};

// Holds one worker with its real collaborators and fake surroundings. The worker and the storage
// are null until makeWorker() runs; the backend, clock, logger, store and client exist from the
// start and are shared if a test builds a second worker.
class UploadWorkerTest : public ::testing::Test {
protected:
    // Opens the gate first, so that uploads held at it are let go before the worker is shut down.
    // This happens while the members still exist, which matters because the event callback writes
    // into the fixture. Either pointer can be null if a test stops early.
    void TearDown() override {
        if (storage) storage->openGate();
        if (worker) worker->shutdown();
    }

    AppConfig appConfig(const std::string& base) const {
        return AppConfig(base, "anon-key", "macos", "1.0.0", "1", "ios", "kavrel-mac", "kavrey", "mac_audio_chunks",
                         folder.path());
    }

    /// A worker against the test backend (or `base`), with the live address provider unless
    /// one is given.
    void makeWorker(UploadWorker::Config config = {}, std::shared_ptr<SignedURLProvider> provider = nullptr,
                    std::optional<std::string> base = std::nullopt) {
        // Set before the two lines below, which hand it to the storage and to the provider's
        // configuration. Tests that build their own provider or call configure directly read it
        // too, so they need an earlier makeWorker() call.
        baseURL = base.value_or(backend.baseURL());
        // A second call keeps the installed storage along with its script and counters. A test
        // that wants a new one resets the pointer first.
        if (!storage) storage = FakeStorage::install(backend, baseURL);
        if (!provider) provider = std::make_shared<LiveSignedURLProvider>(appConfig(baseURL), http);
        // The tokens pointer is handed over here, so a test that uses a session manager must
        // assign it earlier.
        worker = UploadWorker::create(store, http, provider, clock, logger, config, tokens);
        // Attached before a recording is configured, so the configured event is in the log too.
        worker->setOnEvent([this](const NativeUploadEvent& event) { events.add(event); });
    }

    // Passes a recording secret as well as the key and token, so the signed route is open and the
    // authorised one can stand in for it. A failed assertion here leaves this helper but not the
    // calling test.
    void configureSigned(const std::string& id = "rec-1", const std::string& secret = "secret-1") {
        ASSERT_TRUE(worker->configure(id, secret, baseURL, "anon-key", "user-token").has_value());
    }
    // Without a recording secret there is no signed route, so no address batch is requested and
    // the backend sees nothing but the uploads themselves.
    void configureAuthorised(const std::string& id = "rec-1", std::optional<std::string> token = "user-token") {
        ASSERT_TRUE(worker->configure(id, std::nullopt, baseURL, "anon-key", token).has_value());
    }

    // Derives the payload from the sequence, which lets a test compare stored bytes with
    // chunk(sequence) without keeping a copy.
    void enqueue(std::int64_t sequence, bool isFinal = false) {
        const auto bytes = chunk(sequence);
        worker->enqueue(bytes, sequence, isFinal, 48000, 1);
    }

    /// Moves the manual clock along while uploads sleep, until `done` holds (real-time bound).
    bool pumpUntil(const std::function<bool()>& done, double step = 0.5, std::chrono::seconds limit = 60s) {
        // Measured on the steady clock, because the manual one is moved by this very loop and
        // cannot bound a hang.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Time moves only while something sleeps on the manual clock. Without that condition
            // it would race ahead during a running request and distort the back-off. With the
            // default step, a wait of 10 s takes 20 rounds.
            if (clock->sleeperCount() > 0) {
                clock->advance(step);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return true;
    }

    // Leaves out the other log levels, so a test can compare the whole list of warnings exactly.
    std::vector<std::string> warnings() const {
        std::vector<std::string> lines;
        for (const auto& entry : logger->allEntries()) {
            if (entry.level == LogLevel::warn) lines.push_back(entry.message);
        }
        return lines;
    }

    std::vector<std::int64_t> sequencesOf(Kind kind) const {
        std::vector<std::int64_t> sequences;
        for (const auto& event : events.ofKind(kind)) sequences.push_back(event.sequence.value_or(-1));
        std::sort(sequences.begin(), sequences.end());
        return sequences;
    }

    // Declared first and so destroyed last: the folder is removed after the worker and the store
    // that use it have been released by the fixture.
    TemporaryFolder folder;
    TestBackend backend;
    std::string baseURL;
    std::shared_ptr<FakeStorage> storage;
    // Declaration order matters from here on: the logger is built from the clock, and the store
    // from the folder above.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(uploadWorkerStart);
    std::shared_ptr<CoreLogger> logger = std::make_shared<CoreLogger>(clock, 2000);
    std::shared_ptr<ChunkStore> store = std::make_shared<ChunkStore>(folder.path());
    std::shared_ptr<RecordingHTTPClient> http = std::make_shared<RecordingHTTPClient>(std::make_shared<CurlHTTPClient>());
    UploadEventLog events;
    // Stays null unless a test sets it; the two tests about expired tokens put a session manager
    // here.
    std::shared_ptr<AccessTokenProvider> tokens;
    std::shared_ptr<UploadWorker> worker;
};

}  // namespace

// Follows six chunks along the signed route, from the address batch to the final drain, and checks
// headers, bodies, events and files on the way.
TEST_F(UploadWorkerTest, SignedRouteUploadsEveryChunkOnceFromOneBatch) {
    makeWorker();
    configureSigned();
    enqueue(1);
    // Waits until the first batch has arrived. It covers sequences 1 to 50, so chunks 2 to 6 find
    // their addresses ready and no second batch is needed.
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    for (int sequence = 2; sequence <= 6; ++sequence) enqueue(sequence, sequence == 6);
    // Chunk 1 may drain alone and end a guard early, so the end event by itself is not enough: the
    // event before it must report six uploads. The log already holds events here, so back() is
    // valid, and an end event has at least one before it.
    ASSERT_TRUE(events.waitFor([](const auto& all) {
        return all.back().kind == Kind::uploadGuardEnded && all[all.size() - 2].uploadedCount == 6;
    }));

    EXPECT_EQ(storage->batchRequests(), 1);
    const auto batch = backend.requests("POST", "/functions/v1/generate-upload-urls").at(0);
    EXPECT_EQ(batch.body, R"({"count":50,"recording_id":"rec-1","start_sequence":1})");
    EXPECT_EQ(batch.header("x-recording-secret"), "secret-1");
    // The batch request is identified by the recording secret; neither the key nor the user token
    // goes along.
    EXPECT_EQ(batch.header("apikey"), std::nullopt);
    EXPECT_EQ(batch.header("Authorization"), std::nullopt);
    EXPECT_EQ(batch.header("Content-Type"), "application/json");

    for (int sequence = 1; sequence <= 6; ++sequence) {
        EXPECT_EQ(storage->storedCount("rec-1", sequence), 1);
        EXPECT_EQ(storage->storedBody("rec-1", sequence), text(chunk(sequence)));
        const auto put = backend.requests("PUT", "/upload/rec-1/" + std::to_string(sequence)).at(0);
        EXPECT_EQ(put.header("Content-Type"), "audio/aac");
        EXPECT_EQ(put.header("x-upsert"), "false");
        // An upload to a signed address carries no token, since the signature in the address
        // stands for the permission.
        EXPECT_EQ(put.header("Authorization"), std::nullopt);
    }
    for (const auto& sent : http->requests()) {
        // Chunk uploads get the longer limit of 60 seconds, and the address request gets 20.
        EXPECT_EQ(sent.timeout, sent.method == "PUT" ? 60 : 20);
    }

    const auto configured = events.ofKind(Kind::configured).at(0);
    EXPECT_EQ(configured.mode, "signed_url");
    const auto stored = events.ofKind(Kind::stored);
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[0].count, 4096);
    // An ordinary chunk is stored without a mode. Chunk 6 was enqueued as the final one, so its
    // event says so.
    EXPECT_EQ(stored[0].mode, std::nullopt);
    EXPECT_EQ(stored[5].mode, "final");
    const auto refilled = events.ofKind(Kind::urlPoolRefilled).at(0);
    EXPECT_EQ(refilled.startSequence, 1);
    EXPECT_EQ(refilled.count, 50);
    for (const auto& uploaded : events.ofKind(Kind::uploaded)) {
        EXPECT_EQ(uploaded.statusCode, 200);
        EXPECT_EQ(uploaded.attempt, 1);
        EXPECT_EQ(uploaded.mode, "signed_url");
    }
    // Takes the last drain, because chunk 1 may have caused one of its own with a count of 1.
    const auto drained = events.ofKind(Kind::drained).back();
    EXPECT_EQ(drained.uploadedCount, 6);
    EXPECT_EQ(drained.failedCount, 0);
    EXPECT_EQ(events.all().back().kind, Kind::uploadGuardEnded);
    EXPECT_EQ(worker->uploadedSequences(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(worker->lastSequence(), 6);
    // Neither the upload nor the server's list removes a file: they wait for the finalise answer.
    EXPECT_EQ(store->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    worker->acceptServerAcks({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(store->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

// Checks that parallel uploads share an address request instead of sending one each.
TEST_F(UploadWorkerTest, UploadsThatMissTheAddressPoolTogetherWaitForOneBatch) {
    makeWorker();  // installs the storage that answers the batches
    const auto provider =
        std::make_shared<SlowURLProvider>(std::make_shared<LiveSignedURLProvider>(appConfig(baseURL), http), 200ms);
    // Replaces the worker but keeps the storage from the first call. The 200 ms delay gives the
    // other uploads time to find the pool empty while the first request is still out.
    makeWorker({}, provider);
    configureSigned();
    for (int sequence = 1; sequence <= 8; ++sequence) enqueue(sequence);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 8));
    // Four uploads found the pool empty at once; one batch, from the earliest of them, held all eight.
    EXPECT_EQ(provider->calls, 1);
    EXPECT_EQ(provider->starts.at(0), 1);
    for (const auto& uploaded : events.ofKind(Kind::uploaded)) EXPECT_EQ(uploaded.mode, "signed_url");

    // Past the batch, the next one is asked for once as well.
    for (int sequence = 9; sequence <= 60; ++sequence) enqueue(sequence);
    // The total includes the first eight. Addresses 1 to 50 came with the first batch, so chunks
    // 51 to 60 need exactly one more.
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 60));
    EXPECT_EQ(provider->calls, 2);
}

TEST_F(UploadWorkerTest, ChunksAreOnDiskBeforeEnqueueReturns) {
    makeWorker();
    configureAuthorised();
    // With the gate closed the upload cannot complete, so the checks below show what enqueue
    // itself has done by the time it returns.
    storage->closeGate();
    enqueue(1);
    EXPECT_EQ(store->read("rec-1", 1), chunk(1));
    EXPECT_EQ(events.count(Kind::stored), 1u);
    EXPECT_EQ(worker->pendingSequencesSnapshot(), (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(worker->isIdle());
    storage->openGate();
    // Waits for the end of the guard and not just for the upload, because the worker counts as
    // idle only once it has drained.
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 1));
    EXPECT_EQ(store->exists("rec-1", 1), ChunkStore::Presence::present);
    EXPECT_TRUE(worker->isIdle());
}

TEST_F(UploadWorkerTest, AuthorisedRouteCarriesTheKeyAndTheToken) {
    makeWorker();
    // The colon in the id is there to test how the id is encoded in the path.
    configureAuthorised("rec:1");
    enqueue(1);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    // Chunk 1 is already up, so it went out with the user token. With the token taken away, chunk
    // 2 must carry the key in the Authorization header instead.
    worker->updateAuthToken(std::nullopt);
    enqueue(2);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 2));

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // The id goes into the path as it is (the ":" percent-encoded, as any client does).
    std::string path = requests[0].path;
    // Percent escapes may be written with either case, %3A or %3a, so the path is lowered before
    // it is compared.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(path, "/storage/v1/object/recordings/rec%3a1/chunks/00001.aac");
    EXPECT_EQ(requests[0].header("apikey"), "anon-key");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer user-token");
    EXPECT_EQ(requests[0].header("x-upsert"), "true");
    EXPECT_EQ(requests[0].header("Content-Type"), "audio/aac");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(storage->storedBody("rec:1", 2), text(chunk(2)));

    const auto all = events.all();
    const auto fallback = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.kind == Kind::jwtFallbackUpload; });
    const auto uploaded = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.kind == Kind::uploaded; });
    ASSERT_NE(fallback, all.end());
    // Both iterators point into the same copied list, so the smaller one is the earlier event: the
    // fallback is announced before its upload is reported.
    EXPECT_LT(fallback, uploaded);
    EXPECT_EQ(fallback->sequence, 1);
    EXPECT_EQ(uploaded->mode, "jwt_fallback");
    EXPECT_EQ(events.ofKind(Kind::configured).at(0).mode, "jwt_fallback");
    EXPECT_EQ(events.count(Kind::urlPoolRefilled), 0u);
}

TEST_F(UploadWorkerTest, ServerErrorsAreRetriedWithBackoffOnTheSameAddress) {
    makeWorker();
    // The last argument is the number of earlier tries of this chunk. Tries 0 and 1 get a 500, and
    // try 2 gets the storage's ordinary answer.
    storage->setScript([](const std::string&, std::int64_t, int earlier) -> std::optional<int> {
        if (earlier < 2) return 500;
        return std::nullopt;
    });
    configureSigned();
    enqueue(1);
    std::size_t arrived = 1;
    // Each round waits for the request and then for the sleeper before it moves the clock;
    // advancing sooner would pass before the back-off had begun. The first round expects two
    // requests, the batch and one upload, and the second expects three.
    for (const double delay : {0.5, 1.0}) {
        ASSERT_TRUE(backend.waitForRequests(arrived++ + 1));  // one for the address batch
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(delay);
    }
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    const auto uploaded = events.ofKind(Kind::uploaded).at(0);
    EXPECT_EQ(uploaded.attempt, 3);
    EXPECT_EQ(uploaded.statusCode, 200);
    // A 500 says nothing against the address, so all three tries use the one from the first batch.
    EXPECT_EQ(storage->batchRequests(), 1);
    EXPECT_EQ(backend.requests("PUT", "/upload/rec-1/1").size(), 3u);
    // The two pauses add up: 0.5 + 1.0 = 1.5 seconds, with nothing else moving the clock.
    EXPECT_EQ(secondsBetween(uploadWorkerStart, clock->now()), 1.5);
    EXPECT_EQ(events.count(Kind::failed), 0u);
}

TEST_F(UploadWorkerTest, AChunkThatKeepsFailingGivesUpAfterFifteenAttemptsAndStaysOnDisk) {
    makeWorker();
    storage->setScript([](const std::string&, std::int64_t, int) -> std::optional<int> { return 500; });
    // The authorised route sends no batch request, so in the loop below the number of requests
    // equals the number of attempts.
    configureAuthorised();
    enqueue(1);
    // Fifteen attempts have fourteen gaps. The pause doubles from 0.5 to 8 and is then held at 10,
    // which gives 15.5 + 9 * 10 = 105.5 seconds in all.
    const std::vector<double> waits = {0.5, 1, 2, 4, 8, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    for (std::size_t gap = 0; gap < waits.size(); ++gap) {
        // The request of this attempt has come, so the previous sleep has ended.
        ASSERT_TRUE(backend.waitForRequests(gap + 1)) << gap;
        ASSERT_TRUE(clock->waitForSleepers(1)) << gap;
        // Stops a hundredth of a second short, so that a pause shorter than expected is caught by
        // the two checks below. The rest of the time follows after them.
        clock->advance(waits[gap] - 0.01);
        EXPECT_EQ(clock->sleeperCount(), 1) << "woke early at gap " << gap;
        EXPECT_FALSE(backend.waitForRequests(gap + 2, 20ms)) << "woke early at gap " << gap;
        clock->advance(0.01);
    }
    ASSERT_TRUE(events.waitForCount(Kind::failed, 1));
    EXPECT_EQ(storage->arrivals().size(), 15u);
    EXPECT_EQ(secondsBetween(uploadWorkerStart, clock->now()), 105.5);
    const auto failed = events.ofKind(Kind::failed).at(0);
    EXPECT_EQ(failed.sequence, 1);
    EXPECT_EQ(failed.message, "HTTP 500 via jwt_fallback");
    EXPECT_EQ(worker->failedChunks(), (std::vector<FailedChunk>{{1, "HTTP 500 via jwt_fallback"}}));
    EXPECT_EQ(store->read("rec-1", 1), chunk(1));
    // A failed chunk does not hold the drain back: the queue still counts as drained, with the
    // failure in its count.
    ASSERT_TRUE(events.waitForCount(Kind::drained, 1));
    EXPECT_EQ(warnings(), (std::vector<std::string>{"chunk 1 failed after 15 attempts: HTTP 500 via jwt_fallback"}));
    EXPECT_EQ(events.ofKind(Kind::drained).at(0).failedCount, 1);

    // A retry later brings it up.
    storage->setScript(nullptr);
    // Removing the script makes the storage answer normally again. The retry then reads the chunk
    // from the file that was kept, and a success clears it from the failed list.
    worker->retryFailed();
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    EXPECT_TRUE(worker->failedChunks().empty());
    EXPECT_EQ(storage->storedCount("rec-1", 1), 1);
}

TEST_F(UploadWorkerTest, AConflictCountsAsUploaded) {
    makeWorker();
    // Signed uploads are sent with x-upsert set to false, so a 409 is the answer for an object
    // that is already there. Trying again would change nothing, hence it counts as a success.
    storage->setScript([](const std::string&, std::int64_t, int) -> std::optional<int> { return 409; });
    configureSigned();
    enqueue(1);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    EXPECT_EQ(events.ofKind(Kind::uploaded).at(0).statusCode, 409);
    EXPECT_EQ(store->exists("rec-1", 1), ChunkStore::Presence::present);
    EXPECT_EQ(worker->uploadedSequences(), (std::vector<std::int64_t>{1}));
}

TEST_F(UploadWorkerTest, ATimedOutUploadIsTriedAgain) {
    UploadWorker::Config config;
    // Real seconds: the client gives up after 0.3 while the queued answer takes 3, so the first
    // attempt is certain to time out.
    config.uploadTimeout = 0.3;
    makeWorker(config);
    CannedResponse slow = CannedResponse::json(200, "{}");
    slow.delay = 3s;
    backend.enqueue("POST", "/storage/v1/object/recordings/rec-1/chunks/00001.aac", slow);
    configureAuthorised();
    enqueue(1);
    // A sleeper shows that the timeout has been noticed and the worker is in its first back-off,
    // which 0.5 seconds then ends.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    // On a slow machine the retry itself may also run out of time; keep the back-off moving.
    for (int round = 0; round < 10 && !events.waitForCount(Kind::uploaded, 1, 3s); ++round) {
        if (clock->sleeperCount() > 0) clock->advance(10);
    }
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    EXPECT_GE(events.ofKind(Kind::uploaded).at(0).attempt, 2);
    // A retry that itself timed out may still have reached the server; the object is upserted.
    EXPECT_GE(storage->storedCount("rec-1", 1), 1);
    // No address batch is sent on this route, so every recorded request is an upload and has the
    // configured limit.
    for (const auto& sent : http->requests()) EXPECT_EQ(sent.timeout, 0.3);
}

TEST_F(UploadWorkerTest, AFailingAddressBatchFallsBackToTheAuthorisedRoute) {
    struct Case {
        int status;
        // Seconds without address requests after this status: 30 for the server error, 120 for the
        // two refusals of the credentials.
        double pause;
    };
    for (const auto& c : {Case{500, 30}, Case{403, 120}, Case{401, 120}}) {
        SCOPED_TRACE(c.status);
        // The cases share one log, so it is emptied to let at(0) and the counts below refer to the
        // current case. The storage's counters run on, which is why the batches are compared with
        // a starting value.
        events.clear();
        if (!worker) makeWorker();
        storage->setBatchAnswer(c.status);
        // Its own id for each case, so sequence 1 is a new chunk and not one that was uploaded in
        // the case before.
        const std::string id = "rec-" + std::to_string(c.status);
        configureSigned(id);
        const auto batchesBefore = storage->batchRequests();
        enqueue(1);
        ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
        const auto failed = events.ofKind(Kind::urlFetchFailed).at(0);
        EXPECT_EQ(failed.statusCode, c.status);
        EXPECT_EQ(failed.startSequence, 1);
        EXPECT_EQ(failed.count, 50);
        EXPECT_EQ(failed.retryAfterSeconds, c.pause);
        EXPECT_EQ(warnings().back(), "signed url fetch failed (status=" + std::to_string(c.status) + "); backoff " +
                                         std::to_string(static_cast<int>(c.pause)) + "s");
        EXPECT_EQ(events.ofKind(Kind::uploaded).at(0).mode, "jwt_fallback");
        EXPECT_EQ(events.count(Kind::jwtFallbackUpload), 1u);
        EXPECT_EQ(storage->storedCount(id, 1), 1);

        // While the pause lasts, no batch is asked for.
        enqueue(2);
        ASSERT_TRUE(events.waitForCount(Kind::uploaded, 2));
        // Chunk 2 went up without a further batch request, so the one added since the start is
        // that of chunk 1.
        EXPECT_EQ(storage->batchRequests(), batchesBefore + 1);

        // After it, the next chunk asks again and takes the signed route.
        storage->setBatchAnswer(std::nullopt);
        // Advances by exactly the pause, so the pause must be over at its end and not a moment
        // later.
        clock->advance(c.pause);
        enqueue(3);
        ASSERT_TRUE(events.waitForCount(Kind::uploaded, 3));
        EXPECT_EQ(storage->batchRequests(), batchesBefore + 2);
        // Each upload is awaited before the next chunk is queued, so the third uploaded event
        // belongs to chunk 3.
        EXPECT_EQ(events.ofKind(Kind::uploaded).at(2).mode, "signed_url");
    }
}

// Covers a fetch that fails before there is an HTTP status. The chunk goes up by the authorised
// route, the event has no status, and the warning shows a dash in its place.
TEST_F(UploadWorkerTest, AnAddressFetchWithoutAnswerPausesThirtySeconds) {
    auto provider = std::make_shared<StubURLProvider>(std::unexpected(APIError::network("connection refused")));
    makeWorker({}, provider);
    configureSigned();
    enqueue(1);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    const auto failed = events.ofKind(Kind::urlFetchFailed).at(0);
    EXPECT_EQ(failed.statusCode, std::nullopt);
    EXPECT_EQ(failed.retryAfterSeconds, 30);
    EXPECT_EQ(warnings().back(), "signed url fetch failed (status=-); backoff 30s");
}

TEST_F(UploadWorkerTest, A401OnASignedAddressDropsItAndFetchesAFreshBatch) {
    makeWorker();
    // Refuses just the first try of a chunk; the next one gets the ordinary answer.
    storage->setScript([](const std::string&, std::int64_t, int earlier) -> std::optional<int> {
        if (earlier == 0) return 401;
        return std::nullopt;
    });
    configureSigned();
    enqueue(1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    // Two batches, unlike after a 500: the refused address is thrown away, so the second attempt
    // has to ask for a new one.
    EXPECT_EQ(storage->batchRequests(), 2);
    EXPECT_EQ(events.ofKind(Kind::uploaded).at(0).attempt, 2);
}

// Checks the address rules twice: first with the live provider between the backend and the worker,
// then with a stub that hands its list over unfiltered.
TEST_F(UploadWorkerTest, OnlySecureAddressesCarryAChunk) {
    makeWorker();
    storage->setAddressOverride([](std::int64_t sequence) -> std::optional<std::string> {
        if (sequence == 1) return "http://example.com/upload/rec-1/1";  // plain http off this computer
        if (sequence == 2) return "ftp://127.0.0.1/upload/rec-1/2";
        if (sequence == 3) return "not an address";
        return std::nullopt;
    });
    configureSigned();
    enqueue(1);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    // Three of the fifty addresses are unusable, which leaves 47. Chunk 1 is among those without
    // one and takes the authorised route.
    EXPECT_EQ(events.ofKind(Kind::urlPoolRefilled).at(0).count, 47);
    EXPECT_EQ(events.ofKind(Kind::uploaded).at(0).mode, "jwt_fallback");

    // The worker itself pools no insecure address, whatever its provider hands over.
    events.clear();
    auto provider = std::make_shared<StubURLProvider>(std::vector<SignedUploadURL>{
        {1, "http://example.com/x"}, {2, "javascript:alert(1)"}, {3, backend.url("/upload/rec-2/3")}});
    // Makes the next makeWorker() install a new storage, without the address override set above.
    storage.reset();
    makeWorker({}, provider);
    configureSigned("rec-2");
    enqueue(1);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    // Of the stub's three addresses just the backend's own is pooled. So chunk 1 falls back, while
    // chunk 3 below takes the signed route.
    EXPECT_EQ(events.ofKind(Kind::urlPoolRefilled).at(0).count, 1);
    EXPECT_EQ(events.ofKind(Kind::uploaded).at(0).mode, "jwt_fallback");
    enqueue(3);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 2));
    EXPECT_EQ(events.ofKind(Kind::uploaded).at(1).mode, "signed_url");
    for (const auto& request : backend.requests()) EXPECT_NE(request.path, "/x");
}

TEST_F(UploadWorkerTest, FourUploadsRunAtATimeInQueueOrder) {
    makeWorker();
    configureAuthorised();
    storage->closeGate();
    for (int sequence = 1; sequence <= 7; ++sequence) enqueue(sequence);
    // The gate holds the first four requests, so their places stay taken. If a fifth were allowed,
    // it would arrive within the 100 ms that follow.
    ASSERT_TRUE(backend.waitForRequests(4));
    EXPECT_FALSE(backend.waitForRequests(5, 100ms));
    EXPECT_EQ(worker->pendingSequencesSnapshot(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    // One guard spans the whole backlog; the same count is checked again after the drain.
    EXPECT_EQ(events.count(Kind::uploadGuardStarted), 1u);
    storage->openGate();
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 1));
    EXPECT_EQ(storage->maxConcurrentUploads(), 4);
    const auto arrivals = storage->arrivals();
    ASSERT_EQ(arrivals.size(), 7u);
    // A set, because the four requests run in parallel and may arrive in a different order. What
    // counts is that none of chunks 5 to 7 came before them.
    std::set<std::int64_t> firstFour;
    for (std::size_t i = 0; i < 4; ++i) firstFour.insert(arrivals[i].second);
    EXPECT_EQ(firstFour, (std::set<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(events.count(Kind::uploadGuardStarted), 1u);
    EXPECT_EQ(events.ofKind(Kind::drained).at(0).uploadedCount, 7);
}

// Switches recordings while three uploads hang at the gate. Both recordings have a chunk 1, so an
// outcome booked by sequence alone would show up under the wrong recording.
TEST_F(UploadWorkerTest, AReconfigureWhileUploadsAreInFlightLetsNothingCrossOver) {
    makeWorker();
    storage->closeGate();
    configureSigned("rec-a", "secret-a");
    for (int sequence = 1; sequence <= 3; ++sequence) enqueue(sequence);
    // The storage notes an arrival even while the gate is closed, so this proves that all three
    // requests are out before the switch.
    ASSERT_TRUE(pumpUntil([&] { return storage->arrivals().size() == 3; }));

    // Emptied before the switch, so the counts further down cover the second recording and
    // whatever wrongly leaks into it.
    events.clear();
    ASSERT_TRUE(worker->configure("rec-b", "secret-b", baseURL, "anon-key", "token-b").has_value());
    enqueue(1);
    storage->openGate();
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 1));
    ASSERT_TRUE(events.waitFor([](const auto& all) { return !all.empty() && all.back().kind == Kind::uploadGuardEnded; }));
    // Give any late outcome of the earlier recording the chance to show up.
    std::this_thread::sleep_for(100ms);

    EXPECT_EQ(worker->uploadedSequences(), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(worker->failedChunks().empty());
    EXPECT_TRUE(worker->isIdle());
    EXPECT_EQ(events.count(Kind::uploaded), 1u);
    EXPECT_EQ(events.count(Kind::failed), 0u);
    EXPECT_EQ(storage->storedCount("rec-b", 1), 1);
    // The earlier recording's chunks stay on disk until they are confirmed.
    EXPECT_EQ(store->storedSequences("rec-a"), (std::vector<std::int64_t>{1, 2, 3}));
    std::size_t earlierArrivals = 0;
    // The comparison adds 1 for each match. Three in total means that no chunk of the earlier
    // recording was sent a second time after the switch.
    for (const auto& arrival : storage->arrivals()) earlierArrivals += arrival.first == "rec-a";
    EXPECT_EQ(earlierArrivals, 3u);
    // Each address request must pair the recording with its own secret, including one that was
    // made around the switch.
    for (const auto& request : backend.requests("POST", "/functions/v1/generate-upload-urls")) {
        const auto recording = request.jsonBody().at("recording_id").get<std::string>();
        EXPECT_EQ(request.header("x-recording-secret"), recording == "rec-a" ? "secret-a" : "secret-b");
    }
}

TEST_F(UploadWorkerTest, AnAcknowledgedChunkIsNeverAlsoListedAsFailed) {
    UploadWorker::Config config;
    // Two attempts keep this short: the first fails, the acknowledgement comes during the pause,
    // and the second uses up the limit.
    config.maxUploadAttempts = 2;
    makeWorker(config);
    storage->setScript([](const std::string&, std::int64_t, int) -> std::optional<int> { return 500; });
    configureAuthorised();
    enqueue(1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    worker->acceptServerAcks({1});  // the server reports it while its upload still runs
    // The acknowledged chunk stays pending while its upload is under way; it leaves the list when
    // that upload ends.
    EXPECT_EQ(worker->pendingSequencesSnapshot(), (std::vector<std::int64_t>{1}));
    clock->advance(0.5);
    // The second attempt fails as well, but the acknowledgement outweighs it: the chunk is listed
    // as uploaded and no failure is reported.
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 1));
    EXPECT_EQ(worker->uploadedSequences(), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(worker->failedChunks().empty());
    EXPECT_EQ(events.count(Kind::failed), 0u);
    EXPECT_EQ(store->exists("rec-1", 1), ChunkStore::Presence::present);  // kept until the finalise answer
}

TEST_F(UploadWorkerTest, AcknowledgedQueuedChunksLeaveTheQueueButNotTheDisk) {
    UploadWorker::Config config;
    // With a single place, chunk 1 occupies it at the gate and chunk 2 is sure to be still in the
    // queue when the acknowledgement comes.
    config.maxParallelUploads = 1;
    makeWorker(config);
    configureAuthorised();
    storage->closeGate();
    enqueue(1);
    enqueue(2);
    ASSERT_TRUE(backend.waitForRequests(1));
    worker->acceptServerAcks({2});
    EXPECT_EQ(worker->pendingSequencesSnapshot(), (std::vector<std::int64_t>{1}));
    // Both files stay in the recording's folder: only this copy can stand in for one the
    // server loses before the finalise.
    EXPECT_EQ(store->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2}));
    storage->openGate();
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 1));
    // One arrival but two uploads in the count below: chunk 2 was settled by the acknowledgement
    // without being sent.
    EXPECT_EQ(storage->arrivals().size(), 1u);
    EXPECT_EQ(worker->uploadedSequences(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(events.ofKind(Kind::drained).at(0).uploadedCount, 2);
    EXPECT_EQ(store->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(UploadWorkerTest, RequeueOfAnUploadedChunkWithoutItsFileFails) {
    makeWorker();
    configureAuthorised();
    enqueue(1);
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 1));
    store->remove("rec-1", 1);  // gone from outside
    // Asking for a chunk again takes it off the uploaded list, so a missing file must end as a
    // failure and not as the old success.
    worker->requeue({1});
    // The clock is not advanced in this test, so the failure has to come without a back-off: no
    // later attempt could bring the file back.
    ASSERT_TRUE(events.waitForCount(Kind::failed, 1));
    EXPECT_EQ(events.ofKind(Kind::failed).at(0).message, "Chunk file missing before upload");
    EXPECT_EQ(worker->failedChunks(), (std::vector<FailedChunk>{{1, "Chunk file missing before upload"}}));
    EXPECT_TRUE(worker->uploadedSequences().empty());
}

TEST_F(UploadWorkerTest, RequeueOfNothingDrainsAtOnceAndARepeatIsQueuedOnce) {
    makeWorker();
    configureAuthorised();
    // An empty request still runs through the whole cycle, so a caller that waits for the end of
    // the guard is not left hanging.
    worker->requeue({});
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 1));
    std::vector<Kind> kinds;
    for (const auto& event : events.all()) kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::configured, Kind::uploadGuardStarted, Kind::drained, Kind::uploadGuardEnded}));

    // Keeps chunk 1 pending while it is enqueued again. Both calls store it, but the queue holds
    // it once, hence the single arrival.
    storage->closeGate();
    enqueue(1);
    enqueue(1);
    EXPECT_EQ(events.count(Kind::stored), 2u);
    storage->openGate();
    // The second end of a guard; the first came from the empty request above.
    ASSERT_TRUE(events.waitForCount(Kind::uploadGuardEnded, 2));
    EXPECT_EQ(storage->arrivals().size(), 1u);
    enqueue(1);  // already uploaded: stored again but not queued
    EXPECT_EQ(events.count(Kind::stored), 3u);
    EXPECT_TRUE(worker->isIdle());
}

TEST_F(UploadWorkerTest, ChunksBeforeAnyRecordingAreDropped) {
    makeWorker();
    enqueue(3);
    EXPECT_TRUE(events.all().empty());
    // The escapes are the UTF-8 bytes of a dash. The space after them ends the last escape, which
    // would otherwise take in the letter c as another hex digit.
    EXPECT_EQ(warnings(), (std::vector<std::string>{"enqueue before configure \xe2\x80\x94 chunk 3 dropped"}));
    // Not even the chunk folder is created, so the drop happens before anything touches the disk.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "kavrel_chunks"));
}

TEST_F(UploadWorkerTest, AnUnsafeRecordingIdIsRefusedAndNothingIsWritten) {
    makeWorker();
    // A valid recording comes first, so the test can tell whether a chunk after a refused id ends
    // up in the earlier recording.
    configureAuthorised("rec-1");
    for (const std::string id : {"../escape", "a/b", "", ".."}) {
        const auto result = worker->configure(id, "secret", baseURL, "anon-key", "token");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, UploadWorkerError::Code::invalidRecordingId);
        // After a refusal no recording is active, so the chunk is dropped. The checks below look
        // for it in the log, in the folder of rec-1 and at the backend.
        enqueue(1);
    }
    EXPECT_EQ(events.count(Kind::configured), 1u);
    EXPECT_EQ(events.count(Kind::stored), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape"));
    EXPECT_TRUE(store->storedSequences("rec-1").empty());
    EXPECT_EQ(backend.requestCount(), 0u);
}

// Configures one worker three times with different credentials and checks the mode that is
// reported for each.
TEST_F(UploadWorkerTest, TheModeFollowsTheCredentials) {
    UploadWorker::Config config;
    config.maxUploadAttempts = 2;
    makeWorker(config);
    ASSERT_TRUE(worker->configure("rec:1", "", baseURL, "anon-key", std::nullopt).has_value());
    EXPECT_EQ(events.ofKind(Kind::configured).back().mode, "jwt_fallback");
    EXPECT_FALSE(worker->signedUrlEnabled());
    EXPECT_TRUE(worker->jwtFallbackEnabled());
    // The log shows the id percent-encoded, and it is the latest entry because configuring logs
    // nothing after it.
    EXPECT_EQ(logger->allEntries().back().message, "uploader configured recording=rec%3A1 signedUrl=false jwtFallback=true");

    // A token without the key is not enough for the authorised route, and with no secret either
    // there is no way to send.
    ASSERT_TRUE(worker->configure("rec-2", std::nullopt, baseURL, std::nullopt, "token").has_value());
    EXPECT_EQ(events.ofKind(Kind::configured).back().mode, "none");
    enqueue(1);
    // Having no route is treated like a failed attempt: one pause of 0.5 seconds, then the second
    // and last try, and no request leaves the worker.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(0.5);
    ASSERT_TRUE(events.waitForCount(Kind::failed, 1));
    EXPECT_EQ(events.ofKind(Kind::failed).at(0).message, "No signed URL available and JWT fallback not configured");
    EXPECT_EQ(backend.requestCount(), 0u);

    ASSERT_TRUE(worker->configure("rec-3", "s", baseURL, "", std::nullopt).has_value());
    EXPECT_EQ(events.ofKind(Kind::configured).back().mode, "signed_url");
    // Configuring a new recording empties the failed list, which still held the chunk of the one
    // before.
    EXPECT_TRUE(worker->failedChunks().empty());
}

TEST_F(UploadWorkerTest, WhenTheServerIsGoneForAWhileEveryChunkArrivesOnceOrStaysOnDisk) {
    SwitchableProxy proxy(backend.port());
    // The proxy's address becomes the base for the worker and the storage alike, so taking the
    // proxy down cuts address requests and uploads together.
    makeWorker({}, nullptr, proxy.baseURL());
    configureSigned();
    for (int sequence = 1; sequence <= 3; ++sequence) enqueue(sequence);
    ASSERT_TRUE(pumpUntil([&] { return worker->uploadedSequences().size() == 3; }));

    proxy.drop();
    const Date dropped = clock->now();
    for (int sequence = 4; sequence <= 12; ++sequence) {
        enqueue(sequence);
        // Time passes while the recording goes on; the early chunks run out of attempts.
        ASSERT_TRUE(pumpUntil([&] { return secondsBetween(dropped, clock->now()) >= (sequence - 3) * 15.0; }));
    }
    ASSERT_TRUE(pumpUntil([&] { return !worker->failedChunks().empty(); }));
    // Nothing was lost meanwhile: every chunk not on the server is on disk.
    for (int sequence = 4; sequence <= 12; ++sequence) {
        EXPECT_EQ(store->exists("rec-1", sequence), ChunkStore::Presence::present) << sequence;
    }

    // Once an upload in its back-off gets through, the chunks that ran out of attempts meanwhile
    // go again at once: nothing waits for a retry or the finalise.
    const auto ranOut = worker->failedChunks().size();
    // The number of failed chunks is taken before this call, since the list empties once uploads
    // get through again.
    proxy.restore();
    ASSERT_TRUE(pumpUntil([&] { return worker->uploadedSequences().size() == 12; }));
    EXPECT_GE(ranOut, 1u);

    for (int sequence = 1; sequence <= 12; ++sequence) {
        // Exactly one copy of each: chunks cut off, retried or sent again after giving up must not
        // be stored twice.
        EXPECT_EQ(storage->storedCount("rec-1", sequence), 1) << sequence;
        EXPECT_EQ(storage->storedBody("rec-1", sequence), text(chunk(sequence))) << sequence;
    }
    EXPECT_TRUE(worker->failedChunks().empty());
    // Every file waits for the server's list before it goes.
    EXPECT_EQ(store->storedSequences("rec-1").size(), 12u);
}

// Shows why files are kept after an acknowledgement: the copy on disk is the source for sending a
// lost chunk again.
TEST_F(UploadWorkerTest, AChunkTheStorageLosesAfterItsUploadIsSentAgainFromTheKeptFile) {
    makeWorker();
    configureSigned();
    for (int sequence = 1; sequence <= 3; ++sequence) enqueue(sequence);
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 3));
    ASSERT_EQ(storage->storedCount("rec-1", 2), 1);

    // The server's list acknowledges all three, then the storage loses 2: its kept file is
    // sent again.
    worker->acceptServerAcks({1, 2, 3});
    // Forgetting also restarts the storage's count for this chunk, so a count of 1 at the end
    // comes from the second sending.
    storage->forget("rec-1", 2);
    worker->requeue({2});
    // Three events from the first round and one from the repeat make four.
    ASSERT_TRUE(events.waitForCount(Kind::uploaded, 4));
    EXPECT_TRUE(worker->failedChunks().empty());
    EXPECT_EQ(storage->storedCount("rec-1", 2), 1);
    EXPECT_EQ(storage->storedBody("rec-1", 2), text(chunk(2)));
    EXPECT_EQ(store->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2, 3}));
}

namespace {

/// A session that expires at `uploadWorkerStart`, so every token request refreshes it.
AuthSession sessionExpiringAt(const std::string& access, const std::string& refresh) {
    AuthSession session;
    session.accessToken = access;
    session.refreshToken = refresh;
    // Whole seconds since the epoch: 1,700,000,000 + 3600 = 1,700,003,600.
    session.expiresAt = std::chrono::duration_cast<std::chrono::seconds>(uploadWorkerStart.time_since_epoch()).count() + 3600;
    session.user.id = "user-1";
    return session;
}

}  // namespace

TEST_F(UploadWorkerTest, A401OnTheAuthorisedRouteRefreshesTheTokenOnceAndGoesOnWithTheNewOne) {
    auto sessions = std::make_shared<SessionManager>(
        std::make_shared<InMemorySessionStore>(sessionExpiringAt("old-token", "refresh-1")), clock);
    // Atomic because the refresher may run on the worker's threads while the test reads the count.
    std::atomic<int> refreshes{0};
    sessions->setRefresher([&](const std::string& token) -> std::expected<AuthSession, AuthFailure> {
        ++refreshes;
        // Handing out refresh-2 below makes a second refresh visible here too, as it would no
        // longer bring refresh-1.
        EXPECT_EQ(token, "refresh-1");
        return sessionExpiringAt("new-token", "refresh-2");
    });
    // Must come before makeWorker(), which passes the provider on when it creates the worker.
    tokens = sessions;
    makeWorker();
    // The storage accepts the new token alone, so the uploads that start with the old one are
    // refused until the refresh has happened.
    storage->requireAuthorization("Bearer new-token");
    configureAuthorised("rec-1", "old-token");
    for (int sequence = 1; sequence <= 4; ++sequence) enqueue(sequence);
    ASSERT_TRUE(pumpUntil([&] { return worker->uploadedSequences().size() == 4; }));
    EXPECT_EQ(refreshes.load(), 1);  // four 401s in parallel share one refresh
    EXPECT_TRUE(worker->failedChunks().empty());
    for (int sequence = 1; sequence <= 4; ++sequence) EXPECT_EQ(storage->storedCount("rec-1", sequence), 1);
}

// Covers the case where the refresh itself is refused: the chunks fail at once, stay on disk and
// go up after a new sign-in.
TEST_F(UploadWorkerTest, ARefusedRefreshStopsTheRetriesAndANewSignInSendsTheChunks) {
    auto sessions = std::make_shared<SessionManager>(
        std::make_shared<InMemorySessionStore>(sessionExpiringAt("old-token", "refresh-1")), clock);
    std::atomic<int> refreshes{0};
    sessions->setRefresher([&](const std::string&) -> std::expected<AuthSession, AuthFailure> {
        ++refreshes;
        return std::unexpected(AuthFailure(AuthError(AuthError::Kind::refreshRejected)));
    });
    tokens = sessions;
    makeWorker();
    storage->requireAuthorization("Bearer fresh-token");
    configureAuthorised("rec-1", "old-token");
    for (int sequence = 1; sequence <= 3; ++sequence) enqueue(sequence);
    // The clock stands still here, so three failures can arrive only if none of the chunks waits
    // in a back-off.
    ASSERT_TRUE(events.waitForCount(Kind::failed, 3));
    // No back-off, no burst: one refusal ends the session, each chunk waits on disk.
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_TRUE(sessions->isSessionExpired());
    // An upper bound, because a chunk that starts after the session has ended may fail without a
    // request.
    EXPECT_LE(storage->arrivals().size(), 3u);
    ASSERT_EQ(worker->failedChunks().size(), 3u);
    EXPECT_EQ(worker->failedChunks().at(0).message, "Session expired: sign in again to upload");
    EXPECT_EQ(store->storedSequences("rec-1"), (std::vector<std::int64_t>{1, 2, 3}));

    // The user signs in again: the new token sends what waited.
    sessions->install(sessionExpiringAt("fresh-token", "refresh-3"));
    // The session manager has the new session before the worker learns of the token, so the
    // uploads started by this call already find a valid one.
    worker->updateAuthToken("fresh-token");
    ASSERT_TRUE(pumpUntil([&] { return worker->uploadedSequences().size() == 3; }));
    EXPECT_TRUE(worker->failedChunks().empty());
    // Still the one refused refresh: the new session was used as it came.
    EXPECT_EQ(refreshes.load(), 1);
}
