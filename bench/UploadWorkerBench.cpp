// CPU per chunk of the upload worker against `curl` uploading the same chunk files to the same
// loopback server in the same run, over plain HTTP and over TLS (a certificate made for the run
// with `openssl`, trusted by both clients).
//
//   build/bench/UploadWorkerBench [chunks] [rounds]
//
// Both clients are measured the same way, from outside, as whole processes: the worker runs in
// a child process of this program (`--upload`, the way the application holds it: one worker,
// one HTTP client, its upload threads and connections started, used and shut down), `curl`
// in another, and each figure is the kernel's account of that child (user + system CPU, as
// `/usr/bin/time` reports it), start and exit included; beside it, the same less what that
// client's process costs when it uploads nothing (the worker's process configured and shut down
// with no chunk, `curl` copying /dev/null), which is what uploading adds to a process that runs
// anyway, as the application does. Every process the benchmark runs must end with status 0 and
// every chunk must arrive, or the benchmark ends with status 1 and prints no figure. The server runs in a third process, so
// neither figure includes it. The worker sends chunk files already on disk (`requeue`), so its
// figure is the uploader's (read, route, send), not the disk syncs of storing. `curl` gets the
// same PUTs, four at a time over reused connections. "connections" counts the connections the
// server saw: with reuse one per parallel upload (so one TLS handshake each), not one per
// chunk. Figures are medians over the rounds. The goal: on each route the worker's CPU per chunk
// (whole process) at most curl's, judged by the median of the rounds' own ratios (within a round
// both ran under the same load, each first in every other round); the status is 1 when missed.
//
//   build/bench/UploadWorkerBench --upload <base> <authority or -> <root> <recording id> <chunks>
//
// runs one worker upload alone, for a measurement by other tools (0 chunks: the worker is
// configured and shut down without uploading);
//
//   build/bench/UploadWorkerBench --serve <chunks>
//
// starts the two servers and one recording ("bench-0") of chunk files, prints where they are and
// the commands that upload them, and serves until its standard input closes.
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "bench/BenchArguments.hpp"
#include "KavrelCore/Recording/LiveSignedURLProvider.hpp"
#include "KavrelCore/Recording/UploadWorker.hpp"
#include "tests/support/TestBackend.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kavrel;

namespace {

constexpr std::size_t chunkBytes = 98'304;

/// Why the benchmark cannot go on; thrown so the servers are ended on the way out.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `quiet` sends the program's standard error to /dev/null. The exit status; -1 when the
// program could not start or was ended by a signal.
int run(const std::vector<std::string>& arguments, rusage* usage = nullptr, bool quiet = false) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage ignored{};
    if (wait4(pid, &status, 0, usage ? usage : &ignored) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs a program whose figures the benchmark uses: one that does not end with status 0 did
/// not do what it is measured for.
void runMeasured(const std::vector<std::string>& arguments, rusage& usage, const std::string& what) {
    const int status = run(arguments, &usage);
    if (status != 0) throw BenchFailure(fmt::format("{} ended with status {}", what, status));
}

// The storage side: address batches, and 200 for every upload. "/stats" tells how many
// connections requests came on.
void serve(test::TestBackend& backend) {
    const std::string base = backend.baseURL();
    backend.setFallback([&backend, base](const test::RecordedRequest& request) {
        if (request.path == "/stats") {
            return test::CannedResponse::json(200, nlohmann::json{{"connections", backend.connectionCount()}}.dump());
        }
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
        return test::CannedResponse::json(200, "{}");
    });
}

struct Servers {
    pid_t pid = 0;
    int plainPort = 0;
    int tlsPort = 0;
};

// Forked before any thread exists; the child serves until its stdin pipe closes.
Servers startServers(const std::filesystem::path& certificate, const std::filesystem::path& key, int& keepAlive) {
    int ports[2];
    int alive[2];
    if (pipe(ports) != 0 || pipe(alive) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ports[0]);
        close(alive[1]);
        test::TestBackend plain;
        test::TestBackend secure(test::TestBackend::Tls{certificate.string(), key.string()});
        serve(plain);
        serve(secure);
        const int numbers[2] = {plain.port(), secure.port()};
        (void)!write(ports[1], numbers, sizeof numbers);
        char byte;
        while (read(alive[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ports[1]);
    close(alive[0]);
    int numbers[2] = {0, 0};
    if (read(ports[0], numbers, sizeof numbers) != sizeof numbers) std::exit(1);
    keepAlive = alive[1];
    return {pid, numbers[0], numbers[1]};
}

std::size_t connectionsSoFar(HTTPClient& http, const std::string& base) {
    HTTPRequest request;
    request.url = base + "/stats";
    request.method = "GET";
    request.timeout = 10;
    const auto answer = http.send(request);
    if (!answer || answer->statusCode != 200) throw BenchFailure("the server did not say how many connections it saw");
    return nlohmann::json::parse(answer->body.begin(), answer->body.end()).at("connections").get<std::size_t>();
}

struct Figures {
    double cpuPerChunkMs = 0;     ///< the whole process's CPU over the chunks
    double wallPerChunkMs = 0;
    double connections = 0;
    double uploadCpuPerChunkMs = 0;  ///< the same less the process's own start and end
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

Figures medianOf(const std::vector<Figures>& rounds) {
    std::vector<double> cpu, wall, connections, upload;
    for (const auto& round : rounds) {
        cpu.push_back(round.cpuPerChunkMs);
        wall.push_back(round.wallPerChunkMs);
        connections.push_back(round.connections);
        upload.push_back(round.uploadCpuPerChunkMs);
    }
    return {median(cpu), median(wall), median(connections), median(upload)};
}

// One upload of every chunk of the recording, as the application does it; the process's exit
// status says whether every chunk arrived.
int uploadAll(const std::string& base, const std::string& authority, const std::filesystem::path& root,
              const std::string& recordingId, int chunks) {
    auto http = authority.empty() ? std::make_shared<CurlHTTPClient>() : std::make_shared<CurlHTTPClient>(authority);
    auto clock = std::make_shared<SystemClock>();
    auto logger = std::make_shared<CoreLogger>(clock, 2000);
    auto store = std::make_shared<ChunkStore>(root);
    const AppConfig config(base, "anon-key", "macos", "1.0.0", "1", "ios", "kavrel-mac", "kavrey", "mac_audio_chunks",
                           root);
    auto worker = UploadWorker::create(store, http, std::make_shared<LiveSignedURLProvider>(config, http), clock, logger);
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    worker->setOnEvent([&](const NativeUploadEvent& event) {
        if (event.kind != NativeUploadEventKind::uploaded && event.kind != NativeUploadEventKind::failed) return;
        std::lock_guard guard(lock);
        ++ended;
        changed.notify_all();
    });
    std::vector<std::int64_t> sequences;
    for (int sequence = 1; sequence <= chunks; ++sequence) sequences.push_back(sequence);
    if (!worker->configure(recordingId, "secret", base, "anon-key", "token")) {
        fmt::print(stderr, "worker: the recording could not be configured\n");
        return 1;
    }
    worker->requeue(sequences);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return ended == chunks; });
    }
    worker->shutdown();
    const auto failed = worker->failedChunks().size();
    if (failed > 0) fmt::print(stderr, "worker: {} chunks failed\n", failed);
    return failed == 0 ? 0 : 1;
}

Figures workerRound(const std::string& self, const std::string& base, const std::string& authority,
                    const std::filesystem::path& root, const std::string& recordingId, int chunks,
                    HTTPClient& statsClient) {
    const auto command = [&](int count) {
        return std::vector<std::string>{self, "--upload", base, authority.empty() ? "-" : authority, root.string(),
                                        recordingId, std::to_string(count)};
    };
    // The same process uploading nothing: its start, set-up and end.
    rusage idle{};
    runMeasured(command(0), idle, "the upload worker with no chunk");
    const std::size_t connectionsBefore = connectionsSoFar(statsClient, base);
    rusage usage{};
    const double wallStart = wallSeconds();
    runMeasured(command(chunks), usage, "the upload worker");
    const double wall = wallSeconds() - wallStart;
    const auto connections = connectionsSoFar(statsClient, base) - connectionsBefore;
    return {cpuSeconds(usage) * 1000 / chunks, wall * 1000 / chunks, static_cast<double>(connections),
            (cpuSeconds(usage) - cpuSeconds(idle)) * 1000 / chunks};
}

Figures curlRound(const std::string& base, const std::string& authority, const std::filesystem::path& folder,
                  const std::string& recordingId, int chunks, HTTPClient& statsClient) {
    std::vector<std::string> arguments{"curl", "--silent", "--no-progress-meter", "--show-error", "--fail", "--parallel", "--parallel-max", "4",
                                       "-H", "Content-Type: audio/aac", "-H", "x-upsert: false"};
    if (!authority.empty()) arguments.insert(arguments.end(), {"--cacert", authority});
    for (int sequence = 1; sequence <= chunks; ++sequence) {
        arguments.insert(arguments.end(), {"-o", "/dev/null", "-T", (folder / ChunkStore::filename(sequence)).string(),
                                           base + "/upload/" + recordingId + "/" + std::to_string(sequence)});
    }
    // The same process copying nothing over no network: its start and end.
    rusage idle{};
    runMeasured({"curl", "--silent", "--show-error", "--fail", "-o", "/dev/null", "file:///dev/null"}, idle,
                "curl copying nothing");
    const std::size_t connectionsBefore = connectionsSoFar(statsClient, base);
    rusage usage{};
    const double wallStart = wallSeconds();
    runMeasured(arguments, usage, "curl");
    const double wall = wallSeconds() - wallStart;
    const auto connections = connectionsSoFar(statsClient, base) - connectionsBefore;
    return {cpuSeconds(usage) * 1000 / chunks, wall * 1000 / chunks, static_cast<double>(connections),
            (cpuSeconds(usage) - cpuSeconds(idle)) * 1000 / chunks};
}

/// The worker's CPU per chunk (its whole process) against curl's on the same chunks: at most
/// this, on each route.
constexpr double workerGoal = 1.0;

/// Measures every round and prints the figures; whether the worker met its goal on both routes.
bool measureRounds(const std::string& self, const Servers& servers, const std::filesystem::path& certificate,
                   const std::filesystem::path& root, ChunkStore& store, int chunks, int rounds) {
    fmt::print("{} chunks of {} bytes, 4 at a time, {} rounds (medians). CPU of each client's whole process, and the\n"
               "same less that process's own start and end (what uploading adds to a process that runs anyway)\n",
               chunks, chunkBytes, rounds);
    fmt::print("{:<6} {:<14} {:>14} {:>17} {:>15} {:>12}\n", "route", "client", "CPU ms/chunk", "uploading ms/chunk",
               "wall ms/chunk", "connections");
    bool met = true;
    std::string goals;
    for (const bool tls : {false, true}) {
        const std::string base = fmt::format("{}://127.0.0.1:{}", tls ? "https" : "http", tls ? servers.tlsPort : servers.plainPort);
        const std::string authority = tls ? certificate.string() : std::string();
        CurlHTTPClient statsClient = tls ? CurlHTTPClient(authority) : CurlHTTPClient();
        std::vector<Figures> worker, tool;
        for (int round = 0; round < rounds; ++round) {
            const std::string id = "bench-" + std::to_string(round);
            // Each goes first in every other round, so that neither always meets the load the
            // other leaves behind.
            if (round % 2 == 0) worker.push_back(workerRound(self, base, authority, root, id, chunks, statsClient));
            tool.push_back(curlRound(base, authority, *store.chunkDirectory(id), id, chunks, statsClient));
            if (round % 2 == 1) worker.push_back(workerRound(self, base, authority, root, id, chunks, statsClient));
        }
        const auto w = medianOf(worker);
        const auto c = medianOf(tool);
        const char* route = tls ? "https" : "http";
        for (const auto& [name, figures] : {std::pair{"upload worker", &w}, std::pair{"curl", &c}}) {
            fmt::print("{:<6} {:<14} {:>14.3f} {:>17.3f} {:>15.3f} {:>12.0f}\n", route, name, figures->cpuPerChunkMs,
                       figures->uploadCpuPerChunkMs, figures->wallPerChunkMs, figures->connections);
        }
        fmt::print("{:<6} {:<14} {:>13.2f}x {:>16.2f}x\n", route, "worker/curl", w.cpuPerChunkMs / c.cpuPerChunkMs,
                   w.uploadCpuPerChunkMs / c.uploadCpuPerChunkMs);
        // Within a round the two ran one right after the other, under the same load: the judged
        // figure is the median of the rounds' own ratios, which the load of one round cannot move.
        std::vector<double> ratios;
        for (std::size_t round = 0; round < worker.size(); ++round)
            ratios.push_back(worker[round].cpuPerChunkMs / tool[round].cpuPerChunkMs);
        const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
        const double ratio = median(ratios);
        fmt::print("{:<6} {:<14} {:>13.2f}x   (median of the rounds; from {:.2f}x to {:.2f}x)\n", route, "each round",
                   ratio, *least, *most);
        const bool routeMet = ratio <= workerGoal;
        met = met && routeMet;
        goals += fmt::format("goal ({}): the worker's CPU per chunk at most {:.1f}x curl's (median of the rounds): {:.2f}x: "
                             "{}\n",
                             route, workerGoal, ratio, routeMet ? "met" : "MISSED");
    }
    fmt::print("{}", goals);
    return met;
}

constexpr const char* usage =
    "usage: UploadWorkerBench [chunks] [rounds]\n"
    "       UploadWorkerBench --serve <chunks>\n"
    "       UploadWorkerBench --upload <base> <authority or -> <root> <recording id> <chunks>\n"
    "\n"
    "Uploads <chunks> chunk files of 96 KiB (default 256, 1 to 10000) with the upload worker and with\n"
    "curl to the same loopback server, over HTTP and over TLS, <rounds> times (default 7, 1 to 100),\n"
    "each client in a process of its own measured from outside, and prints the medians of CPU per\n"
    "chunk (whole process, and less what the idle process costs), wall time per chunk and the\n"
    "connections the server saw, with the ratio worker/curl of the medians and, round by round (each\n"
    "round runs both, one right after the other, each first in every other round), the median, the\n"
    "least and the largest of the rounds' ratios. Goal: on each route the worker's CPU per chunk\n"
    "(whole process) at most 1.0 times curl's, the median of the rounds' ratios (the status is 1\n"
    "when it is missed).\n"
    "\n"
    "--serve starts the servers and one recording (\"bench-0\") of chunk files, prints the commands\n"
    "that upload them, and serves until its standard input closes. --upload runs one worker upload\n"
    "alone, for a measurement by other tools (0 chunks: set up and shut down, uploading nothing).\n"
    "Any process of a round that does not end with status 0, or a chunk that does not arrive,\n"
    "ends the benchmark with status 1.\n";

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments(argc, argv, usage);
    if (arguments.at(1) == "--upload") {
        if (arguments.count() != 6) arguments.fail("--upload takes five arguments");
        const std::string authority(arguments.at(3));
        return uploadAll(argv[2], authority == "-" ? std::string() : authority, argv[4], argv[5],
                         static_cast<int>(arguments.integer(6, 0, 0, 10000, "chunks")));
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const bool serveOnly = arguments.at(1) == "--serve";
    if (serveOnly && arguments.count() != 2) arguments.fail("--serve takes the number of chunks");
    if (!serveOnly) arguments.allowAtMost(2);
    const int first = serveOnly ? 2 : 1;
    const int chunks = static_cast<int>(arguments.integer(first, 256, 1, 10000, "chunks"));
    const int rounds = serveOnly ? 1 : static_cast<int>(arguments.integer(2, 7, 1, 100, "rounds"));
    const auto root = std::filesystem::temp_directory_path() / ("kavrel-upload-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    const auto certificate = root / "cert.pem";
    const auto key = root / "key.pem";
    if (run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", certificate.string()},
            nullptr, true) != 0) {
        fmt::print(stderr, "openssl could not make the certificate\n");
        return 1;
    }
    int keepAlive = -1;
    const Servers servers = startServers(certificate, key, keepAlive);
    int status = 0;

    // The same chunk files for every round and both clients.
    ChunkStore store(root);
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(chunkBytes);
    for (int round = 0; round < rounds && status == 0; ++round) {
        for (int sequence = 1; sequence <= chunks && status == 0; ++sequence) {
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
            if (!store.store("bench-" + std::to_string(round), sequence, bytes)) {
                fmt::print(stderr, "the chunk files could not be written in {}\n", root.string());
                status = 1;
            }
        }
    }

    if (status != 0) {
        // Nothing to upload.
    } else if (serveOnly) {
        const auto folder = *store.chunkDirectory("bench-0");
        fmt::print("root {}\nchunks {}\ncertificate {}\n", root.string(), folder.string(), certificate.string());
        for (const bool tls : {false, true}) {
            const std::string base = fmt::format("{}://127.0.0.1:{}", tls ? "https" : "http",
                                                 tls ? servers.tlsPort : servers.plainPort);
            fmt::print("{} --upload {} {} {} bench-0 {}\n", self, base, tls ? certificate.string() : "-", root.string(),
                       chunks);
        }
        std::fflush(stdout);
        char byte;
        while (read(STDIN_FILENO, &byte, 1) > 0) {
        }
    } else {
        try {
            if (!measureRounds(self, servers, certificate, root, store, chunks, rounds)) status = 1;
        } catch (const BenchFailure& failure) {
            std::fflush(stdout);
            fmt::print(stderr, "{}: the benchmark stops here\n", failure.what());
            status = 1;
        }
    }
    close(keepAlive);
    int served = 0;
    if (waitpid(servers.pid, &served, 0) != servers.pid || !WIFEXITED(served) || WEXITSTATUS(served) != 0) {
        fmt::print(stderr, "the server process did not end well\n");
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
