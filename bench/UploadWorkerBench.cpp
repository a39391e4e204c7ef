// Upload throughput of the upload worker against the loopback test backend: chunks of the size
// the recorder cuts (98,304 bytes), four uploads in flight, on the pre-signed route.
//
//   build/bench/UploadWorkerBench
//
// "all answered" has every upload succeed. "1 in 10 failing" answers every tenth upload with
// 500, so that chunk is sent again; with the manual clock the back-off waits take no time, so
// the figure shows the cost of the retries themselves, and with the system clock the real
// 0.5 s wait of a first retry is included.
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "tests/support/TestBackend.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>

using namespace kavrel;

namespace {

constexpr std::size_t chunkBytes = 98'304;
constexpr int chunksPerRecording = 64;

// Answers address batches and uploads; every `failEvery`-th upload answer is a 500 (0: none).
void serveUploads(test::TestBackend& backend, int failEvery) {
    auto uploads = std::make_shared<std::atomic<int>>(0);
    const std::string base = backend.baseURL();
    backend.setFallback([uploads, failEvery, base](const test::RecordedRequest& request) {
        if (request.path == "/functions/v1/generate-upload-urls") {
            const auto body = request.jsonBody();
            const auto recording = body.at("recording_id").get<std::string>();
            const auto start = body.at("start_sequence").get<std::int64_t>();
            nlohmann::json urls = nlohmann::json::array();
            for (std::int64_t sequence = start; sequence < start + body.at("count").get<std::int64_t>(); ++sequence) {
                urls.push_back({{"sequence", sequence},
                                {"url", base + "/upload/" + recording + "/" + std::to_string(sequence)}});
            }
            return test::CannedResponse::json(200, nlohmann::json{{"urls", urls}}.dump());
        }
        const int number = ++*uploads;
        if (failEvery > 0 && number % failEvery == 0) return test::CannedResponse::json(500, "{}");
        return test::CannedResponse::json(200, "{}");
    });
}

void uploadThroughput(benchmark::State& state) {
    const int failEvery = static_cast<int>(state.range(0));
    const bool realClock = state.range(1) != 0;
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-bench-" + std::to_string(std::random_device{}()));
    const std::vector<std::uint8_t> chunk(chunkBytes, 0x5a);
    auto http = std::make_shared<CurlHTTPClient>();
    std::shared_ptr<Clock> clock;
    if (realClock) {
        clock = std::make_shared<SystemClock>();
    } else {
        clock = std::make_shared<ManualClock>(Date{}, ManualClock::SleepMode::advancesTime);
    }
    auto logger = std::make_shared<CoreLogger>(clock, 2000);
    auto store = std::make_shared<ChunkStore>(folder);
    int recording = 0;

    for (auto _ : state) {
        state.PauseTiming();
        test::TestBackend backend;  // fresh per round: it keeps every request it received
        serveUploads(backend, failEvery);
        const AppConfig config(backend.baseURL(), "anon-key", "macos", "1.0.0", "1", "ios", "kavrel-mac", "kavrey",
                               "mac_audio_chunks", folder);
        auto worker = UploadWorker::create(store, http, std::make_shared<LiveSignedURLProvider>(config, http), clock,
                                           logger);
        std::mutex lock;
        std::condition_variable changed;
        int uploaded = 0;
        worker->setOnEvent([&](const NativeUploadEvent& event) {
            if (event.kind != NativeUploadEventKind::uploaded) return;
            std::lock_guard guard(lock);
            ++uploaded;
            changed.notify_all();
        });
        (void)worker->configure("bench-" + std::to_string(++recording), "secret", backend.baseURL(), "anon-key",
                                "token");
        state.ResumeTiming();

        for (int sequence = 1; sequence <= chunksPerRecording; ++sequence) {
            worker->enqueue(chunk, sequence, sequence == chunksPerRecording, 48000, 1);
        }
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return uploaded == chunksPerRecording; });
        guard.unlock();

        state.PauseTiming();
        worker->shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * chunksPerRecording);
    state.SetBytesProcessed(state.iterations() * chunksPerRecording * static_cast<std::int64_t>(chunkBytes));
    state.SetLabel(std::string(failEvery ? "1 in 10 failing" : "all answered") +
                   (realClock ? ", real back-off" : ", back-off not waited"));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(uploadThroughput)
    ->ArgNames({"failEvery", "realClock"})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
