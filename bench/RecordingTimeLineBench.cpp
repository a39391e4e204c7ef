// Whether the real application's recording keeps its two voices together and its sound whole,
// read from what it uploaded. The application runs as a user starts it (on the mock backend, its
// demonstration script signing in and recording), on the test server; the benchmark plays beeps
// every half second into the microphone and into the speakers (another pitch for each, and a
// quiet steady tone under each, so that each voice can be told apart in the mixed recording and
// its silences seen), and plain readers record the same two sources beside it (parecord on
// PulseAudio; on PipeWire the daemon's own pw-record at the graph's quantum, run in the same
// cycles as the application's streams). At the end it decodes the chunks the application
// uploaded and prints:
//   - where the computer's beeps lie against the microphone's, minute by minute, moved from
//     where they started, beside the same in the readers over the same minutes (the players,
//     starved by a load, move the feeds themselves), once as the readers hold them and once with
//     the sound each reader lost put back (a reader joins what it gets, so a feed that drops sound
//     moves its later beeps earlier), and the difference of the application's from the latter;
//   - the sound each voice lost (silence where its steady tone should be, and time that went
//     missing between two beeps), beside what the readers lost of the same source, and the
//     beeps more than half a beat off their place (jumps of the time line);
//   - the stretches where a voice lost or put in sound beyond its reader, beat by beat over the
//     same beeps in both: a cut is sound the reader of the same source has and the recording not;
//   - with device changes (the default output and input switched in turn, pactl; the only
//     microphone removed and put back; or a microphone picked in the application's own recorder
//     run in this process), the silence each voice got at each change, where its
//     beeps lie in the first 3 s after it, and what the voice whose device did not change lost
//     or put in beyond its reader.
// The goals are in the usage below (status 1, MISSED, when one is missed). The player's own
// stream lands elsewhere on the beat after an output move, so the recording is judged against
// the readers there, not against where the voices started.

#include "KavrelCore/Support/CoreLogger.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/Capture/NativeCaptureRecorder.hpp"
#include "Platform/SystemLog.hpp"
#include "bench/BenchArguments.hpp"
#include "bench/BeepTimeLine.hpp"
#include "bench/VoiceTracks.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/ChunkCollectingBackend.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace kavrel;
using namespace kavrel::bench;
namespace fs = std::filesystem;

namespace {

/// The goals. On PipeWire every stream is placed by the graph's own clock, so the voices keep
/// closer together there than through PulseAudio's buffering.
constexpr double offsetLimitOnPipeWire = 0.020;
constexpr double offsetLimitOnPulseAudio = 0.040;
constexpr double lossAllowance = 0.05;  // the detector's own uncertainty over a run
constexpr double lossPerChangeLimit = 1.0;
/// Back on an output it left, where the computer's sound lies against where the player put it.
constexpr double placementLimit = 0.040;
/// What the voice whose device did not change may lose or put in at a change, beyond its reader:
/// one graph cycle on PipeWire; on PulseAudio a quarter of a second.
constexpr double unchangedLimitOnPulseAudio = 0.25;
/// A recording's loss beyond its reader's smaller than this is the detector's (two windows).
constexpr double cutTolerance = 2.0 * onsetWindow / rate;
/// How long the only microphone stays away when it is removed and returned.
constexpr double microphoneAwaySeconds = 5;
/// A beep this far (frames) from where the beat puts it is a jump of the time line, not a loss.
constexpr long bigStep = beatFrames / 2;

/// The second output and input a device change switches to.
constexpr const char* otherOutput = "kavrel_bench_headset";
constexpr const char* otherInput = "kavrel_bench_headset_mic";
/// The test services' other input, the meeting-detection tests' silent one.
constexpr const char* detectionMicrophone = "kavrel_detect_mic";

double wallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// MARK: the sound played

/// A 16-bit mono WAV file of `seconds`: a beep every beat over a steady tone, both of `voice`.
void writeVoice(const fs::path& file, const Voice& voice, double seconds) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(file, std::ios::binary);
    audiotest::writeWavHeader(out, frames, 1);
    const auto beepFrames = static_cast<std::size_t>(beepSeconds * rate);
    for (std::uint32_t start = 0; start < frames; start += rate) {
        const std::size_t count = std::min<std::uint32_t>(rate, frames - start);
        auto samples = audiotest::sine(voice.carrier, carrierAmplitude, rate, count, start);
        const auto beep = audiotest::sine(voice.beep, beepAmplitude, rate, count, start);
        for (std::size_t i = 0; i < count; ++i) {
            if ((start + i) % static_cast<std::size_t>(beatFrames) < beepFrames) samples[i] += beep[i];
        }
        audiotest::writeWavSamples(out, samples, 1);
    }
    if (!out) giveUp("could not write " + file.string());
}

/// A module loaded on the test server for the run, unloaded after it.
class ServerModule {
public:
    ServerModule(const std::string& arguments, const std::string& listing, const std::string& name) {
        std::string index = audiotest::pactlOutput("load-module " + arguments);
        index.erase(index.find_last_not_of(" \n") + 1);
        module_ = index;
        // PipeWire makes it a moment after it answered.
        if (module_.empty() || !audiotest::waitUntil([&] {
                return audiotest::pactlOutput("list short " + listing).find("\t" + name + "\t") != std::string::npos;
            })) {
            giveUp("the test server did not load " + arguments);
        }
    }
    ~ServerModule() {
        if (!module_.empty()) audiotest::pactl("unload-module " + module_);
    }
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

private:
    std::string module_;
};

/// Sets the server's default output (or input) and waits until the server says so.
void setDefault(bool output, const std::string& device) {
    const std::string line = (output ? "Default Sink: " : "Default Source: ") + device + "\n";
    if (!audiotest::pactl((output ? "set-default-sink " : "set-default-source ") + device) ||
        !audiotest::waitUntil([&] { return audiotest::pactlOutput("info").find(line) != std::string::npos; })) {
        giveUp("the test server did not take " + device + " as its default");
    }
}

/// The test server, and on PipeWire where the daemon's own tools are: the test services run it
/// from its unpacked packages and say where (the app's capture finds its library the same way).
struct SoundServer {
    bool pipeWire = false;
    fs::path tools;    // pw-record, pw-metadata
    fs::path library;  // what they link against

    static SoundServer find() {
        SoundServer server;
        server.pipeWire = audiotest::pactlOutput("info").find("PipeWire") != std::string::npos;
        if (!server.pipeWire) return server;
        const char* configuration = std::getenv("PIPEWIRE_CONFIG_DIR");  // <root>/usr/share/pipewire
        const char* modules = std::getenv("PIPEWIRE_MODULE_DIR");        // <lib>/pipewire-0.3
        if (configuration == nullptr || modules == nullptr) {
            giveUp("PipeWire's own tools are not known (PIPEWIRE_CONFIG_DIR, PIPEWIRE_MODULE_DIR): run through "
                   "scripts/with-test-services.sh");
        }
        server.tools = fs::path(configuration).parent_path().parent_path() / "bin";
        server.library = fs::path(modules).parent_path();
        if (!fs::exists(server.tools / "pw-record") || !fs::exists(server.tools / "pw-metadata")) {
            giveUp("pw-record or pw-metadata is missing in " + server.tools.string());
        }
        return server;
    }
    std::vector<std::string> toolEnvironment() const { return {"LD_LIBRARY_PATH=" + library.string()}; }
    /// A tool's output (and errors), or nothing when it failed.
    std::optional<std::string> run(const std::string& tool, const std::string& arguments) const {
        const std::string command =
            "LD_LIBRARY_PATH='" + library.string() + "' '" + (tools / tool).string() + "' " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return std::nullopt;
        std::string output;
        char buffer[4096];
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
        return ::pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
    }
};

/// The graph held at one quantum for the run (PipeWire's clock.force-quantum), let go after it.
class ForcedQuantum {
public:
    ForcedQuantum(const SoundServer& server, long frames) : server_(server) {
        const std::string setting = "clock.force-quantum' value:'" + std::to_string(frames) + "'";
        if (!server_.run("pw-metadata", "-n settings 0 clock.force-quantum " + std::to_string(frames)) ||
            !audiotest::waitUntil([&] { return server_.run("pw-metadata", "-n settings").value_or("").find(setting) != std::string::npos; })) {
            giveUp("the test server's graph did not take a quantum of " + std::to_string(frames));
        }
        held_ = true;
    }
    ~ForcedQuantum() {
        if (held_) server_.run("pw-metadata", "-n settings 0 clock.force-quantum 0");
    }
    ForcedQuantum(const ForcedQuantum&) = delete;
    ForcedQuantum& operator=(const ForcedQuantum&) = delete;

private:
    const SoundServer& server_;
    bool held_ = false;
};

/// The graph's quantum as its settings say (the forced one, or the one it runs at).
long graphQuantum(const SoundServer& server) {
    const std::string settings = server.run("pw-metadata", "-n settings").value_or("");
    for (const char* key : {"clock.force-quantum", "clock.quantum"}) {
        const auto at = settings.find(std::string(key) + "' value:'");
        if (at == std::string::npos) continue;
        const long frames = std::atol(settings.c_str() + at + std::strlen(key) + 9);
        if (frames > 0) return frames;
    }
    return 0;
}

/// The float samples of a WAV file pw-record wrote: whatever follows its data chunk's header.
std::vector<float> readFloatWav(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::string_view(bytes.data() + at, 4) == "data") {
            std::vector<float> samples((bytes.size() - at - 8) / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * sizeof(float));
            return samples;
        }
        at += 8 + size + (size % 2);
    }
    giveUp("the reader's file " + file.string() + " holds no sound");
}

/// `command` run at `niceness` (through nice(1)), or as it is when that is 0.
std::vector<std::string> atNiceness(int niceness, std::vector<std::string> command) {
    if (niceness != 0) command.insert(command.begin(), {"nice", "-n", std::to_string(niceness)});
    return command;
}

/// How the readers are run: at a niceness, or real-time (every thread of theirs ahead of the
/// machine's other work, below the sound server's own), so that a loaded machine cannot starve
/// the yardstick the application is judged against.
struct ReaderScheduling {
    int niceness = 0;
    bool realtime = false;
    std::vector<std::string> wrap(std::vector<std::string> command) const {
        if (!realtime) return atNiceness(niceness, std::move(command));
        command.insert(command.begin(), {"chrt", "--fifo", "1"});
        return command;
    }
};

/// A plain reader of one source beside the application, writing what it gets joined: parecord on
/// PulseAudio (as the tests' plain reader runs it); on PipeWire the daemon's own pw-record at the
/// graph's quantum (a sink's sound through a capture of the sink itself), so that it runs in the
/// same cycles as the app's streams. It runs as `scheduling` says: as the application does, or ahead of it.
class Reader {
public:
    Reader(const SoundServer& server, std::string device, bool sink, long quantum, ReaderScheduling scheduling,
           fs::path file, fs::path log)
        : server_(server), device_(std::move(device)), sink_(sink), quantum_(quantum), scheduling_(scheduling),
          file_(std::move(file)), log_(std::move(log)) {
        if (server_.pipeWire) file_.replace_extension(".wav");
    }
    const std::string& device() const { return device_; }
    bool start() {
        if (!server_.pipeWire) {
            // PipeWire's server moves even a stream that named its device along with the default
            // unless it asks to stay; short fragments, as what is not written at the end is lost.
            return process_.start(scheduling_.wrap({"parecord", "--raw", "--format=float32le", "--rate=48000",
                                                         "--channels=1", "--latency-msec=100",
                                                         "--property=node.dont-reconnect=true",
                                                         "--device=" + (sink_ ? device_ + ".monitor" : device_),
                                                         file_.string()}),
                                  {}, -1, log_.string());
        }
        std::vector<std::string> command{(server_.tools / "pw-record").string(), "--target", device_,
                                         "-P", "node.dont-reconnect=true", "--rate", "48000", "--channels", "1",
                                         "--format", "f32"};
        if (sink_) command.insert(command.end(), {"-P", "stream.capture.sink=true"});
        if (quantum_ > 0) command.insert(command.end(), {"--latency", std::to_string(quantum_)});
        command.push_back(file_.string());
        return process_.start(scheduling_.wrap(command), server_.toolEnvironment(), -1, log_.string());
    }
    bool running() { return process_.running(); }
    /// Ends it: whether it had run until now and wrote all it got. pw-record ends with status 1
    /// when it is asked to, having written its file's header whole.
    bool end() {
        ended_ = wallNow();
        if (!process_.running()) return false;
        const int status = process_.end(10);
        if (status < 0 || !WIFEXITED(status)) return false;
        return server_.pipeWire ? !samples().empty() : WEXITSTATUS(status) == 0;
    }
    /// The wall time it was asked to end.
    double endedAt() const { return ended_; }
    std::vector<float> samples() const {
        return server_.pipeWire ? readFloatWav(file_) : audiotest::readRawFloats(file_);
    }

private:
    const SoundServer& server_;
    std::string device_;
    bool sink_;
    long quantum_;
    ReaderScheduling scheduling_;
    fs::path file_;
    fs::path log_;
    test::ChildProcess process_;
    double ended_ = 0;
};

/// The only microphone (the test services' source over the microphone's feed) taken away and put
/// back, as one unplugged and plugged in again. The detection microphone the services also make
/// is unloaded for the run, so that no other input is left to take its place.
class RemovableMicrophone {
public:
    RemovableMicrophone() {
        if (const auto detection = moduleOf(detectionMicrophone)) audiotest::pactl("unload-module " + *detection);
        if (!audiotest::waitUntil([] { return !listed(detectionMicrophone); }))
            giveUp("the test server kept its detection microphone");
    }
    void remove() {
        const auto module = moduleOf(audiotest::microphone);
        if (!module || !audiotest::pactl("unload-module " + *module) ||
            !audiotest::waitUntil([] { return !listed(audiotest::microphone); })) {
            giveUp("the test server did not remove its microphone");
        }
    }
    /// Puts it back; whether the server made it its default input by itself (else it is made so).
    bool putBack() {
        if (!audiotest::pactl(std::string("load-module module-remap-source source_name=") + audiotest::microphone +
                              " master=" + audiotest::microphoneFeed +
                              ".monitor channels=1 source_properties=device.description=Microphone") ||
            !audiotest::waitUntil([] { return listed(audiotest::microphone); })) {
            giveUp("the test server did not take its microphone back");
        }
        const std::string line = std::string("Default Source: ") + audiotest::microphone + "\n";
        const bool byItself = audiotest::waitUntil([&] { return audiotest::pactlOutput("info").find(line) != std::string::npos; });
        if (!byItself) setDefault(false, audiotest::microphone);
        return byItself;
    }

private:
    static bool listed(const std::string& source) {
        return audiotest::pactlOutput("list short sources").find("\t" + source + "\t") != std::string::npos;
    }
    /// The index of the module that made `source`.
    static std::optional<std::string> moduleOf(const std::string& source) {
        std::istringstream modules(audiotest::pactlOutput("list short modules"));
        for (std::string line; std::getline(modules, line);) {
            if (line.find("source_name=" + source + " ") != std::string::npos ||
                line.find("sink_name=" + source + " ") != std::string::npos) {
                return line.substr(0, line.find('\t'));
            }
        }
        return std::nullopt;
    }
};

/// The application's own recorder, made as the application makes it, recording in this process:
/// the application takes a microphone picked in its settings only from its window, so for picked
/// microphones the benchmark drives the recorder as the window would (the recording coordinator
/// hands the pick straight on). Chunks go through a real upload worker; the log lines go where
/// the application's would, into `log`. This thread, and so every thread of the recorder and of
/// its own connection to the server, runs `niceness` further behind from here on.
class OwnRecorder {
public:
    OwnRecorder(int niceness, const fs::path& log) : backend_(std::make_shared<SystemClock>(), "rec-bench") {
        errno = 0;
        if (::nice(niceness) == -1 && errno != 0) giveUp("could not take this program behind (nice)");
        std::fflush(stderr);
        savedError_ = ::dup(STDERR_FILENO);
        const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (savedError_ < 0 || file < 0 || ::dup2(file, STDERR_FILENO) < 0) giveUp("could not log into " + log.string());
        ::close(file);
        auto clock = std::make_shared<SystemClock>();
        auto logger = std::make_shared<CoreLogger>(clock, 10000);
        logger->setSink(SystemLog("core").sink());
        recorder_ = NativeCaptureRecorder::make(backend_.worker, logger,
                                                NativeCaptureRecorder::Environment::live(std::make_shared<PulseAudioSystem>(), clock));
    }
    ~OwnRecorder() {
        recorder_.reset();
        std::fflush(stderr);
        if (savedError_ >= 0) ::dup2(savedError_, STDERR_FILENO);
        if (savedError_ >= 0) ::close(savedError_);
    }
    OwnRecorder(const OwnRecorder&) = delete;
    OwnRecorder& operator=(const OwnRecorder&) = delete;

    void start(const std::string& microphone) {
        StartRecordingInput input;
        input.recordingId = "rec-bench";
        input.systemAudioMode = SystemAudioMode::system;
        input.microphoneDeviceId = microphone;
        if (!recorder_->start(input)) giveUp("the application's recorder did not start");
    }
    void pick(const std::string& microphone) {
        if (!recorder_->switchMicrophone(microphone)) giveUp("the application's recorder did not take " + microphone);
    }
    /// Stops it and writes the chunks it handed over into `data`, named by their sequence.
    void stop(const fs::path& data) {
        if (!recorder_->stop()) giveUp("the application's recorder did not stop well");
        fs::create_directories(data);
        for (const auto& chunk : backend_.chunks()) {
            char name[32];
            std::snprintf(name, sizeof name, "%05lld.aac", static_cast<long long>(chunk.sequence));
            std::ofstream(data / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(chunk.data.data()), static_cast<std::streamsize>(chunk.data.size()));
        }
    }

private:
    audiotest::ChunkCollectingBackend backend_;
    std::shared_ptr<NativeCaptureRecorder> recorder_;
    int savedError_ = -1;
};

// MARK: the run

/// The application's folders, as on a machine whose sound was tested before.
std::vector<std::string> appEnvironment(const fs::path& home) {
    for (const char* folder : {"data", "config/Kavrey", "cache", "runtime"}) fs::create_directories(home / folder);
    for (const auto& folder : {home / "runtime", home / "config" / "Kavrey"})
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path preferences = home / "config" / "Kavrey" / "preferences.json";
    std::ofstream(preferences) << R"({"kavrel_audio_setup_done":true})";
    fs::permissions(preferences, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return {"HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
            "QT_QPA_PLATFORM=offscreen",
            "KAVREL_BACKEND=mock",
            "KAVREL_DEMO_SCRIPT=record"};
}

bool hasChunk(const fs::path& data) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(data, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->path().extension() == ".aac") return true;
    }
    return false;
}

struct Change {
    bool output = false;  // the default output changed; else the microphone
    std::string what;     // "output", "input", "removed", "returned"
    std::string device;
    double wall = 0;
};

void printTrack(const char* who, const Voice& voice, const Track& track) {
    std::printf("  %-28s %-10s %5zu beeps; silent %.3f s in %zu stretches (%.3f s of it putting time in); gone between "
                "beeps %.3f s, added %.3f s; lost %.3f s; %zu steps over %.0f ms\n",
                who, voice.name, track.onsets.size(), track.silentSeconds(), track.silences.size(),
                track.silencePuttingTimeIn(), track.steppedSeconds(false), track.steppedSeconds(true), track.lostSeconds(),
                stepsOver(track.onsets, bigStep), 1000.0 * bigStep / rate);
    // Where time went missing or was added moves this voice against the other from there on.
    if (track.steps.empty()) return;
    std::printf("  %-28s %-10s steps (at s: ms):", "", "");
    for (std::size_t i = 0; i < track.steps.size() && i < 24; ++i) {
        std::printf(" %.1f: %+.0f", static_cast<double>(track.steps[i].first) / rate,
                    1000.0 * static_cast<double>(track.steps[i].second) / rate);
    }
    std::printf("%s\n", track.steps.size() > 24 ? " ..." : "");
}

constexpr const char* usage =
    "usage: bash scripts/with-test-services.sh build/bench/RecordingTimeLineBench [seconds] [changes] [switch|remove|pick]\n"
    "\n"
    "Starts the application (KAVREL_BENCH_APP or the build's) recording on the mock backend, plays beeps every\n"
    "half second into the test server's microphone (1000 Hz over a 400 Hz tone) and speakers (2000 Hz over\n"
    "3000 Hz) for <seconds> (default 600, 30 to 86400), then decodes the chunks it wrote and prints the\n"
    "computer's beeps against the microphone's minute by minute (moved from the start, ms), the same in the\n"
    "readers as they hold them and with the sound each reader lost put back, the difference of the application's\n"
    "from the latter, the sound each voice lost, its cuts and what it put in beyond the reader of the same source\n"
    "(beat by beat, stretches over 10 ms), and its beeps more than half a beat off their place. Plain readers\n"
    "record the same two sources beside it: parecord on PulseAudio; on PipeWire the daemon's own pw-record at\n"
    "the graph's quantum (the speakers through a capture of the sink). KAVREL_BENCH_QUANTUM=<frames> (PipeWire)\n"
    "holds the graph at that quantum for the run (clock.force-quantum) and lets it go after.\n"
    "With <changes> (default 0, up to 100, at least 15 s apart), spread evenly over the run:\n"
    "  switch (default): the default output and then the default input are switched in turn to a second pair\n"
    "    of devices and back; the speakers' beeps are played at a 200 ms latency, as a call plays;\n"
    "  remove: the only microphone is removed and put back 5 s later (the detection microphone of the test\n"
    "    services is unloaded for the run); the microphone's reader reads its feed;\n"
    "  pick: a second microphone over the same feed is picked in the recorder, then the first again, in turn.\n"
    "    The application takes a picked microphone only from its window, so for this the benchmark records with\n"
    "    the application's own recorder (NativeCaptureRecorder, made as the application makes it) in its own\n"
    "    process, its log lines in the folder's app.log, and picks as the window does.\n"
    "Each change's silence, the beeps' placement in the 3 s after it, and what the voice whose device did not\n"
    "change lost or put in beyond its reader are printed.\n"
    "Goals (status 1, MISSED): without changes, every minute's median offset, minus the readers' with their lost\n"
    "sound put back, within 20 ms on PipeWire (40 ms on PulseAudio), no more sound lost per voice than its reader\n"
    "(+0.05 s: time gone between beeps, and silence where its sound was; a silence that puts time in loses none),\n"
    "and no cut of either voice beyond its reader; with changes, the voice that did not change losing or putting\n"
    "in at most one quantum on PipeWire (0.25 s on PulseAudio) beyond its reader at each change, at most 1.0 s of\n"
    "either voice lost at a switch, and each time the player is back on an output the computer's sound against\n"
    "the microphone moved within 40 ms of what the readers show over the same two moves (the player's stream\n"
    "itself lands elsewhere on the beat after a move, so the placement after each change is printed, not judged).\n"
    "A missing sound server, a program that fails or ends early, or a recording that cannot be read is status 1\n"
    "too.\n"
    "KAVREL_BENCH_NICE=<n> runs the application and the readers at niceness <n> more than this program (the\n"
    "players and the server as they are); KAVREL_BENCH_READERS_NICE=<n> runs the readers at <n> instead, and\n"
    "KAVREL_BENCH_READERS_REALTIME=1 runs them real-time (chrt --fifo 1), so that the load cannot starve them.\n"
    "KAVREL_BENCH_KEEP=1 keeps the folder with the logs, the readers' files and the recording.\n";

/// What the changes of a run do.
enum class ChangeKind {
    switches,  // the default output and input switched in turn to a second pair and back
    removals,  // the only microphone removed and, a few seconds later, put back
    picks,     // another microphone picked in the recorder, and the first one again, in turn
};

int run(double seconds, int changeCount, ChangeKind kind) {
    const double spacing = seconds / (changeCount + 1);
    if (changeCount > 0 && spacing < 15) giveUp("changes must be at least 15 s apart: run longer or change less");
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable() ||
        audio->defaults().value_or(AudioServerDefaults{}).defaultSinkName != audiotest::speakers) {
        giveUp("no test sound server (PULSE_SERVER); run through scripts/with-test-services.sh");
    }
    const SoundServer server = SoundServer::find();
    // The graph held at the quantum asked for, before anything plays or records.
    std::optional<ForcedQuantum> forced;
    if (const char* asked = std::getenv("KAVREL_BENCH_QUANTUM"); asked != nullptr && *asked != '\0') {
        char* end = nullptr;
        const long frames = std::strtol(asked, &end, 10);
        if (*end != '\0' || frames < 16 || frames > 8192) giveUp("KAVREL_BENCH_QUANTUM must be a number of frames from 16 to 8192");
        if (!server.pipeWire) giveUp("KAVREL_BENCH_QUANTUM needs the PipeWire test server (KAVREL_SOUND_SERVER=pipewire)");
        forced.emplace(server, frames);
    }
    const long quantum = server.pipeWire ? graphQuantum(server) : 0;
    // The application and the readers a little behind the rest of the machine (a user's other
    // work), the players and the server as they are: the far side and the microphone are not
    // this machine's to starve.
    const auto nicenessFrom = [](const char* variable, int otherwise) {
        const char* asked = std::getenv(variable);
        if (asked == nullptr || *asked == '\0') return otherwise;
        char* end = nullptr;
        const auto niceness = static_cast<int>(std::strtol(asked, &end, 10));
        if (*end != '\0' || niceness < 0 || niceness > 19) giveUp(std::string(variable) + " must be a niceness from 0 to 19");
        return niceness;
    };
    const int niceness = nicenessFrom("KAVREL_BENCH_NICE", 0);
    // The readers may be held to a stricter standard: a reader ahead of the application that
    // loses less is a yardstick the application must still meet.
    const int readersNiceness = nicenessFrom("KAVREL_BENCH_READERS_NICE", niceness);
    const char* realtimeReaders = std::getenv("KAVREL_BENCH_READERS_REALTIME");
    const ReaderScheduling readerScheduling{readersNiceness, realtimeReaders != nullptr && std::string(realtimeReaders) == "1"};
    const double offsetLimit = server.pipeWire ? offsetLimitOnPipeWire : offsetLimitOnPulseAudio;
    const double unchangedLimit = server.pipeWire ? static_cast<double>(quantum) / rate : unchangedLimitOnPulseAudio;
    const fs::path folder = fs::temp_directory_path() / ("kavrel-time-line-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const char* other = std::getenv("KAVREL_BENCH_APP");
    const std::string application = other && *other ? other : KAVREL_APP_EXECUTABLE;
    const char* throughPipeWire = std::getenv("KAVREL_CAPTURE_THROUGH_PIPEWIRE");
    std::printf("%s\n%s", application.c_str(), server.pipeWire ? "PipeWire" : "PulseAudio");
    if (server.pipeWire) std::printf(", the graph at %ld frames%s", quantum, forced ? " (forced)" : "");
    std::printf(", %.0f s, %d %s; load average %.1f; this program at nice %d, the application at %+d more, the readers "
                "%s; KAVREL_CAPTURE_THROUGH_PIPEWIRE=%s\n",
                seconds,
                changeCount,
                kind == ChangeKind::removals ? "removals of the only microphone"
                : kind == ChangeKind::picks ? "microphones picked (the application's recorder in this process)"
                                            : "device changes",
                loadAverage(), ::getpriority(PRIO_PROCESS, 0), niceness,
                readerScheduling.realtime ? "real-time" : ("at +" + std::to_string(readersNiceness) + " more").c_str(),
                throughPipeWire ? throughPipeWire : "(unset)");
    std::fflush(stdout);

    // What plays: long enough for the start and the stop around the run.
    writeVoice(folder / "microphone.wav", microphoneVoice, seconds + 180);
    writeVoice(folder / "computer.wav", computerVoice, seconds + 180);
    const bool switching = changeCount > 0 && kind == ChangeKind::switches;
    std::optional<ServerModule> headset, headsetMicrophone;
    std::optional<RemovableMicrophone> removable;
    if (switching) {
        headset.emplace(std::string("module-null-sink sink_name=") + otherOutput +
                            " format=float32le rate=48000 channels=2 sink_properties=device.description=Headset",
                        "sinks", otherOutput);
    }
    if (switching || (changeCount > 0 && kind == ChangeKind::picks)) {
        // The same microphone feed, as a second input: its beeps keep their time across a switch.
        headsetMicrophone.emplace(std::string("module-remap-source source_name=") + otherInput + " master=" +
                                      audiotest::microphoneFeed +
                                      ".monitor channels=1 source_properties=device.description=HeadsetMicrophone",
                                  "sources", otherInput);
    }
    if (changeCount > 0 && kind == ChangeKind::removals) removable.emplace();
    // The computer's sound follows the default output, as a call's does; the microphone's feed
    // is never the default. Across output switches it is played as a call plays, at a short
    // latency: an output renders no further ahead than its players ask (paplay's own two seconds
    // would be rendered into the new output's monitor before any recorder could read them).
    // Otherwise it keeps paplay's long buffer, so that no player starved by the load moves one
    // voice against the other.
    std::vector<std::string> computerCommand{"paplay", (folder / "computer.wav").string()};
    if (switching) computerCommand.insert(computerCommand.begin() + 1, "--latency-msec=200");
    test::ChildProcess microphonePlayer, computerPlayer;
    if (!microphonePlayer.start({"paplay", std::string("--device=") + audiotest::microphoneFeed,
                                 (folder / "microphone.wav").string()}, {}, -1, (folder / "paplay.log").string()) ||
        !computerPlayer.start(computerCommand, {}, -1, (folder / "paplay.log").string()) ||
        !audiotest::waitForPlayback(2)) {
        giveUp("the beeps do not play (paplay)");
    }
    // Plain readers of the same sources. Across output switches the second output has one too,
    // for the whole run: where the player's beeps land when it comes back to an output tells how
    // far the player's own stream moved over its moves, without the application. While the only
    // microphone is away its feed is read instead, which stays.
    const fs::path readerLog = folder / (server.pipeWire ? "pw-record.log" : "parecord.log");
    const char* readerName = server.pipeWire ? "pw-record" : "parecord";
    std::vector<std::unique_ptr<Reader>> readers;
    readers.push_back(std::make_unique<Reader>(server, removable ? audiotest::microphoneFeed : audiotest::microphone,
                                               removable.has_value(), quantum, readerScheduling, folder / "read-microphone.f32", readerLog));
    readers.push_back(std::make_unique<Reader>(server, audiotest::speakers, true, quantum, readerScheduling, folder / "read-computer.f32", readerLog));
    if (switching) {
        readers.push_back(std::make_unique<Reader>(server, otherOutput, true, quantum, readerScheduling, folder / "read-other-computer.f32", readerLog));
    }
    const double probesStarted = wallNow();
    for (const auto& reader : readers) {
        if (!reader->start()) giveUp(std::string(readerName) + " did not start");
    }

    const fs::path home = folder / "home";
    const fs::path appLog = folder / "app.log";
    test::ChildProcess app;
    std::optional<OwnRecorder> own;
    if (kind == ChangeKind::picks) {
        own.emplace(niceness, appLog);
        own->start(audiotest::microphone);
    } else if (!app.start(atNiceness(niceness, {application}), appEnvironment(home), -1, appLog.string())) {
        giveUp("the application did not start");
    }
    const auto requireRunning = [&] {
        if (!own && !app.running()) giveUp("the application ended during the run: see " + appLog.string());
        for (auto* player : {&microphonePlayer, &computerPlayer}) {
            if (!player->running()) {
                giveUp(std::string(player == &microphonePlayer ? "the microphone's" : "the computer's") +
                       " beep player ended during the run (" + player->howItEnded() + ")");
            }
        }
        for (const auto& reader : readers) {
            if (!reader->running()) giveUp(std::string("a reader (") + readerName + ") ended during the run: see " + readerLog.string());
        }
    };
    // Recording from its first chunk on.
    const double launched = wallNow();
    while (!own && !hasChunk(home / "data")) {
        requireRunning();
        if (wallNow() - launched > 120) giveUp("the application wrote no chunk within 120 s: see " + appLog.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double started = wallNow();
    std::vector<Change> changes;
    std::optional<double> returnAt;  // when the microphone away comes back
    double lowestLoad = loadAverage(), highestLoad = lowestLoad;
    for (int next = 0; wallNow() - started < seconds || returnAt;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requireRunning();
        const double load = loadAverage();
        lowestLoad = std::min(lowestLoad, load);
        highestLoad = std::max(highestLoad, load);
        if (returnAt && wallNow() >= *returnAt) {
            Change change{false, "returned", audiotest::microphone, wallNow()};
            if (!removable->putBack()) change.what = "returned (default set)";
            changes.push_back(change);
            returnAt.reset();
        }
        if (next < changeCount && wallNow() - started >= spacing * (next + 1)) {
            Change change;
            change.wall = wallNow();
            if (removable) {
                change.what = "removed";
                change.device = audiotest::microphone;
                removable->remove();
                returnAt = change.wall + microphoneAwaySeconds;
            } else if (own) {
                change.what = "picked";
                change.device = next % 2 == 0 ? otherInput : audiotest::microphone;
                own->pick(change.device);
            } else {
                // Output, input, output, input, ...: to the second pair and back, each in turn.
                change.output = next % 2 == 0;
                change.what = change.output ? "output" : "input";
                const bool away = (next / 2) % 2 == 0;
                change.device = change.output ? (away ? otherOutput : audiotest::speakers)
                                              : (away ? otherInput : audiotest::microphone);
                setDefault(change.output, change.device);
            }
            changes.push_back(change);
            ++next;
        }
    }
    const double stopped = wallNow();
    if (own) {
        own->stop(home / "data");
        own.reset();
    } else if (const int appStatus = app.end(60); appStatus < 0 || !WIFEXITED(appStatus) || WEXITSTATUS(appStatus) != 0) {
        giveUp("the application did not end well when asked: see " + appLog.string());
    }
    for (const auto& reader : readers) {
        if (!reader->end()) giveUp(std::string("a reader (") + readerName + ") did not end well: see " + readerLog.string());
    }
    if (!microphonePlayer.running() || !computerPlayer.running()) giveUp("a beep player ended during the run");
    microphonePlayer.stop();
    computerPlayer.stop();
    if (switching) {
        setDefault(true, audiotest::speakers);
        setDefault(false, audiotest::microphone);
    }

    std::size_t chunkCount = 0;
    const auto recording = decodeRecording(home / "data", chunkCount);
    const double recorded = static_cast<double>(recording.size()) / rate;
    // The recording's time of a moment: it ran up to the stop.
    const double recordingStart = stopped - recorded;
    std::printf("recorded %.1f s in %zu chunks; load average %.1f to %.1f during the run\n", recorded, chunkCount,
                lowestLoad, highestLoad);
    // How the application says it captures: each way it named, how often (its device checks and
    // level meters build captures of their own), and the one it named last.
    {
        std::ifstream log(appLog);
        std::map<std::string, int> said;
        std::string last;
        for (std::string line; std::getline(log, line);) {
            if (const auto at = line.find("capture: through"); at != std::string::npos) ++said[last = line.substr(at)];
        }
        for (const auto& [way, times] : said) std::printf("  the application %d times: %s\n", times, way.c_str());
        std::printf("  the application last: %s\n", last.empty() ? "(named no way)" : last.c_str());
    }
    std::printf("\n");
    const Track microphone = analyse(recording, microphoneVoice);
    const Track computer = analyse(recording, computerVoice);
    std::printf("sound lost (silent: the voice's steady tone absent, putting time in where the beep after it lies later by\n"
                "as much; gone: time missing between two beeps; lost: time gone, and silence that put no time in):\n");
    printTrack("application", microphoneVoice, microphone);
    printTrack("application", computerVoice, computer);
    bool met = true;
    // What each reader holds, and where the recording's start lies in it: a reader joins what it
    // gets, so it began as long before it was ended as what it holds and what it lost.
    std::vector<std::pair<Track, double>> read;  // (track, lead)
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const auto samples = readers[i]->samples();
        Track track = analyse(samples, i == 0 ? microphoneVoice : computerVoice);
        readAsJoined(track);
        const auto placed = realTimeOnsets(track.onsets, track.silences);
        const double lost = placed.empty() ? 0.0 : static_cast<double>(placed.back() - track.onsets.back()) / rate;
        const double readerStart = readers[i]->endedAt() - static_cast<double>(samples.size()) / rate - lost;
        read.emplace_back(std::move(track), recordingStart - readerStart);
    }
    const std::string readerLabel = std::string(readerName) + " " + readers[0]->device();
    printTrack(readerLabel.c_str(), microphoneVoice, read[0].first);
    for (std::size_t i = 1; i < readers.size(); ++i) {
        printTrack((std::string(readerName) + " " + readers[i]->device()).c_str(), computerVoice, read[i].first);
    }
    const Track& microphoneRead = read[0].first;
    const Track& computerRead = read[1].first;
    if (microphoneRead.onsets.empty() || computerRead.onsets.empty()) giveUp(std::string("a reader (") + readerName + ") heard no beep");
    std::optional<Track> microphoneProbed, computerProbed;
    if (changeCount == 0) {
        microphoneProbed = microphoneRead;
        computerProbed = computerRead;
    }
    if (microphone.onsets.size() < 20 || computer.onsets.size() < 20) {
        giveUp("the recording holds too few beeps of a voice to judge: see " + appLog.string());
    }
    // The same beeps in the recording and in each reader.
    const auto microphonePairs = sameBeeps(microphone.onsets, microphoneRead.onsets, read[0].second);
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> computerPairs;
    for (std::size_t i = 1; i < read.size(); ++i) computerPairs.push_back(sameBeeps(computer.onsets, read[i].first.onsets, read[i].second));

    // Each voice's cuts beyond its reader, over the whole run where its source stayed put.
    const auto printBeyond = [](const char* who, const BeyondReader& beyond) {
        std::printf("  %-10s over %zu beats: cut %zu times, %.1f ms; put in %zu times, %.1f ms\n", who, beyond.beats,
                    beyond.cuts.size(), 1000 * beyond.cutSeconds(), beyond.added.size(), 1000 * beyond.addedSeconds());
        for (const auto& [list, name] : {std::pair{&beyond.cuts, "cut"}, std::pair{&beyond.added, "put in"}}) {
            if (list->empty()) continue;
            std::printf("  %-10s %s (at s: ms):", "", name);
            for (std::size_t i = 0; i < list->size() && i < 24; ++i) std::printf(" %.1f: %.1f", (*list)[i].first, 1000 * (*list)[i].second);
            std::printf("%s\n", list->size() > 24 ? " ..." : "");
        }
    };
    std::optional<BeyondReader> microphoneBeyond, computerBeyond;
    if (!switching) {
        std::printf("\nbeyond the reader of the same source (%s; stretches over %.0f ms):\n", readerName, 1000 * cutTolerance);
        if (changeCount == 0) {
            microphoneBeyond = beyondReader(microphone, microphoneRead, microphonePairs, 0, 1e12, cutTolerance);
            printBeyond(microphoneVoice.name, *microphoneBeyond);
        }
        computerBeyond = beyondReader(computer, computerRead, computerPairs[0], 0, 1e12, cutTolerance);
        printBeyond(computerVoice.name, *computerBeyond);
    }

    // The two voices, minute by minute.
    const auto moved = movedFromStart(pairOffsets(microphone.onsets, computer.onsets));
    const auto minutes = perMinute(moved);
    std::vector<double> medians;
    for (const auto& [minute, offsets] : minutes) medians.push_back(median(offsets));
    if (medians.empty()) giveUp("no minute of the recording holds enough beeps of both voices to judge");
    const auto [lowest, highest] = std::minmax_element(medians.begin(), medians.end());
    std::printf("\ncomputer against microphone, moved from the start, per minute (ms; %zu pairs): the application's "
                "medians from %.1f to %.1f ms (span %.1f ms)\n",
                moved.size(), 1000 * *lowest, 1000 * *highest, 1000 * (*highest - *lowest));
    // The probes' own two voices over the same minutes: the players, starved by the load, move
    // the feeds themselves against each other, and what moved there is no fault of the recording.
    // A probe also joins whatever its reader got, so each sound it lost moves its later beeps
    // earlier: put back, its beeps stand where they sounded, and that is what the application,
    // which keeps real time, is judged against.
    std::vector<double> againstProbeMinutes;
    if (changeCount == 0) {
        const double probeLead = recordingStart - probesStarted;  // probe time of the recording's start
        const auto probeMinutes = [&](const std::vector<std::size_t>& microphoneOnsets,
                                      const std::vector<std::size_t>& computerOnsets) {
            std::vector<std::pair<double, double>> pairs;
            for (const auto& [at, offset] : pairOffsets(microphoneOnsets, computerOnsets)) {
                if (at - probeLead >= 0 && at - probeLead < recorded) pairs.emplace_back(at - probeLead, offset);
            }
            return perMinute(movedFromStart(pairs));
        };
        const auto microphonePlaced = realTimeOnsets(microphoneProbed->onsets, microphoneProbed->silences);
        const auto computerPlaced = realTimeOnsets(computerProbed->onsets, computerProbed->silences);
        const auto raw = probeMinutes(microphoneProbed->onsets, computerProbed->onsets);
        const auto putBack = probeMinutes(microphonePlaced, computerPlaced);
        const auto putBackSeconds = [](const std::vector<std::size_t>& placed, const std::vector<std::size_t>& onsets) {
            return placed.empty() ? 0.0 : static_cast<double>(placed.back() - onsets.back()) / rate;
        };
        std::printf("  the probes' lost sound put back: microphone %.3f s, computer %.3f s\n",
                    putBackSeconds(microphonePlaced, microphoneProbed->onsets),
                    putBackSeconds(computerPlaced, computerProbed->onsets));
        std::printf("  %6s %12s %12s %24s %26s\n", "minute", "application", "probes", "probes, lost put back",
                    "application minus those");
        const auto medianOf = [](const auto& table, int minute) -> std::optional<double> {
            const auto found = table.find(minute);
            if (found == table.end()) return std::nullopt;
            return median(found->second);
        };
        for (const auto& [minute, offsets] : minutes) {
            const double ours = median(offsets);
            const auto theirs = medianOf(raw, minute);
            const auto placed = medianOf(putBack, minute);
            std::printf("  %6d %12.1f", minute, 1000 * ours);
            if (theirs) std::printf(" %12.1f", 1000 * *theirs); else std::printf(" %12s", "-");
            if (placed) {
                againstProbeMinutes.push_back(ours - *placed);
                std::printf(" %24.1f %+26.1f\n", 1000 * *placed, 1000 * againstProbeMinutes.back());
            } else {
                std::printf(" %24s %26s\n", "-", "-");
            }
        }
        if (againstProbeMinutes.empty()) giveUp("no minute holds enough beeps of both voices in the recording and the probes");
        const auto [least, most] = std::minmax_element(againstProbeMinutes.begin(), againstProbeMinutes.end());
        std::printf("  the application's minus the probes' with their lost sound put back: from %+.1f to %+.1f ms\n",
                    1000 * *least, 1000 * *most);
    }

    // Each change: the silence it cost each voice, and where the beeps lie after it.
    // The voice whose device did not change is judged against its reader: it should neither lose
    // nor put in anything its reader does not over the change.
    std::vector<double> lostAtChanges, unchangedAtChanges;
    std::size_t unjudgedChanges = 0;
    if (!changes.empty()) std::printf("\ndevice changes (recording time; silent / gone per voice; beeps in the 3 s after, against the beat before: median, furthest):\n");
    std::string playingOn = audiotest::speakers;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const double at = changes[i].wall - recordingStart;
        const double from = at - 3;
        const double to = std::min(at + 6, i + 1 < changes.size() ? changes[i + 1].wall - recordingStart - 3 : 1e12);
        std::printf("  %zu. %-8s -> %-26s at %6.1f s:", i + 1, changes[i].what.c_str(), changes[i].device.c_str(), at);
        double worst = 0;
        for (const auto& [voice, track] : {std::pair{&microphoneVoice, &microphone}, std::pair{&computerVoice, &computer}}) {
            // After the last silence the change made, or after the change when it made none.
            double after = at;
            double before = at;
            for (const auto& silence : track->silences) {
                const double begins = static_cast<double>(silence.start) / rate;
                if (begins >= from && begins < to) {
                    before = std::min(before, begins);
                    after = std::max(after, begins + static_cast<double>(silence.frames) / rate);
                }
            }
            const double lost = track->lostSeconds(from, to);
            worst = std::max(worst, lost);
            std::printf("  %s %.3f / %.3f s", voice->name, track->silentSeconds(from, to),
                        track->steppedSeconds(false, from, to));
            if (const auto placed = placement(track->onsets, before, after, 3)) {
                std::printf(" (%+.1f, %+.1f ms)", 1000 * placed->first, 1000 * placed->second);
            } else {
                std::printf(" (no beep)");
            }
        }
        std::vector<double> together;
        for (const auto& [when, offset] : moved) {
            if (when >= at && when < at + 3) together.push_back(offset);
        }
        std::printf("  computer against microphone %+.1f ms\n", 1000 * median(together));
        // A removed microphone loses its voice for as long as it is away: only a switch is held
        // to the changed voice's limit.
        if (changes[i].what == "output" || changes[i].what == "input") lostAtChanges.push_back(worst);
        if (changes[i].output) playingOn = changes[i].device;
        // The unchanged voice from just before the change until the next change (or 6 s on).
        const double judgedTo = std::min(at + 6, i + 1 < changes.size() ? changes[i + 1].wall - recordingStart - 1 : 1e12);
        const bool microphoneStayed = changes[i].output;
        const std::size_t computerReader = playingOn == audiotest::speakers ? 0 : 1;
        const BeyondReader beyond =
            microphoneStayed
                ? beyondReader(microphone, microphoneRead, microphonePairs, at - 1, judgedTo, cutTolerance)
                : beyondReader(computer, read[computerReader + 1].first, computerPairs[computerReader], at - 1, judgedTo,
                               cutTolerance);
        std::printf("     the unchanged %s beyond its reader over %zu beats: lost %.1f ms, put in %.1f ms%s\n",
                    microphoneStayed ? microphoneVoice.name : computerVoice.name, beyond.beats,
                    1000 * beyond.cutSeconds(), 1000 * beyond.addedSeconds(),
                    beyond.beats < 4 ? " (too few beeps in both to judge: a miss)" : "");
        if (beyond.beats < 4) ++unjudgedChanges;
        else unchangedAtChanges.push_back(std::max(beyond.cutSeconds(), beyond.addedSeconds()));
    }

    // Back on an output it had left: the player's own stream may land elsewhere on the beat after
    // a move. The probe of that output stays on it (the server moves no probe), so where the
    // beeps come back in it against where they left, less what the microphone's probe moved
    // meanwhile, is how far the computer's sound truly moved against the microphone over the
    // two moves; the recording should show the same.
    std::vector<double> againstProbes;
    if (switching) {
        std::map<std::string, Track> probed;
        probed.emplace(audiotest::speakers, computerRead);
        probed.emplace(otherOutput, read[2].first);
        const Track& microphoneProbe = microphoneRead;
        // A voice's beeps in the `seconds` from `from` against its first beep: the median.
        const auto phase = [](const Track& track, double from, double seconds = 3) -> std::optional<double> {
            std::vector<double> offsets;
            for (const std::size_t onset : track.onsets) {
                const double at = static_cast<double>(onset) / rate;
                if (at >= from && at < from + seconds) {
                    offsets.push_back(wrapped(static_cast<double>(onset - track.onsets.front()) / rate));
                }
            }
            if (offsets.empty()) return std::nullopt;
            return median(offsets);
        };
        const auto together = [&](double from) -> std::optional<double> {
            std::vector<double> offsets;
            for (const auto& [when, offset] : moved) {
                if (when >= from && when < from + 3) offsets.push_back(offset);
            }
            if (offsets.empty()) return std::nullopt;
            return median(offsets);
        };
        std::printf("\nback on an output left before: the computer's sound against the microphone, moved over the two "
                    "moves (ms): the player in the probes, the application, the application against the player\n");
        std::map<std::string, std::size_t> leftAt;
        std::string current = audiotest::speakers;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!changes[i].output) continue;
            const auto left = leftAt.find(changes[i].device);
            leftAt[current] = i;
            current = changes[i].device;
            if (left == leftAt.end()) continue;
            const Change& leaving = changes[left->second];
            // The probes' time of a moment: they began recording as they were started, well
            // within the beats between two changes.
            const double probeAt = changes[i].wall - probesStarted;
            const double probeLeft = leaving.wall - probesStarted;
            const auto player = placement(probed.at(changes[i].device).onsets, probeAt - 1, probeAt - 1, 4);
            const auto microphoneThen = phase(microphoneProbe, probeLeft - 4);
            const auto microphoneNow = phase(microphoneProbe, probeAt + 1);
            // The recording after this change's silence against before the change that left.
            const double at = changes[i].wall - recordingStart;
            const auto then = together(leaving.wall - recordingStart - 4);
            const auto now = together(at + 1);
            std::printf("  %zu. back on %-26s (left at change %zu):", i + 1, changes[i].device.c_str(), left->second + 1);
            if (!player || !microphoneThen || !microphoneNow || !then || !now) {
                std::printf(" too few beeps to tell\n");
                continue;
            }
            // A player starved by the load jumps on the beat by itself; where it jumped inside the
            // stretches its probe compares, the probe's median says not where it stood.
            const auto steady = [](const Track& track, double from, double to) {
                return std::none_of(track.steps.begin(), track.steps.end(), [&](const auto& step) {
                    const double when = static_cast<double>(step.first) / rate;
                    return when >= from && when < to;
                });
            };
            const Track& playerProbe = probed.at(changes[i].device);
            if (!steady(playerProbe, probeLeft - 5, probeLeft) || !steady(playerProbe, probeAt - 1, probeAt + 4)) {
                std::printf(" the player's beeps jumped on the beat by themselves around it: not judged\n");
                continue;
            }
            const double truth = wrapped(player->first - (*microphoneNow - *microphoneThen));
            const double ours = wrapped(*now - *then);
            againstProbes.push_back(wrapped(ours - truth));
            std::printf(" player %+.1f (its own %+.1f, the microphone's %+.1f), application %+.1f, application against "
                        "the player %+.1f\n",
                        1000 * truth, 1000 * player->first, 1000 * (*microphoneNow - *microphoneThen), 1000 * ours,
                        1000 * againstProbes.back());
        }
    }

    std::printf("\n");
    // Shown beside the goals, not judged: a beep more than half a beat off its place is a jump of
    // the time line that the offsets above, taken beat by beat, may follow as if it were none.
    std::printf("the application's steps over %.0f ms (goal 0): microphone %zu, computer %zu\n", 1000.0 * bigStep / rate,
                stepsOver(microphone.onsets, bigStep), stepsOver(computer.onsets, bigStep));
    if (changeCount == 0) {
        double furthest = 0;
        for (const double difference : againstProbeMinutes) furthest = std::max(furthest, std::abs(difference));
        const bool together = furthest <= offsetLimit;
        std::printf("goal: every minute's median offset, minus the probes' with their lost sound put back, within %.0f "
                    "ms: furthest %.1f ms: %s\n",
                    1000 * offsetLimit, 1000 * furthest, together ? "met" : "MISSED");
        met = met && together;
        for (const auto& [voice, ours, theirs] : {std::tuple{&microphoneVoice, &microphone, &*microphoneProbed},
                                                  std::tuple{&computerVoice, &computer, &*computerProbed}}) {
            const bool held = ours->lostSeconds() <= theirs->lostSeconds() + lossAllowance;
            std::printf("goal: %s sound lost no more than its reader's (+%.2f s): %.3f s against %.3f s: %s\n",
                        voice->name, lossAllowance, ours->lostSeconds(), theirs->lostSeconds(), held ? "met" : "MISSED");
            met = met && held;
        }
        for (const auto& [voice, beyond] : {std::pair{&microphoneVoice, &*microphoneBeyond}, std::pair{&computerVoice, &*computerBeyond}}) {
            const bool whole = beyond->cuts.empty();
            std::printf("goal: no cut of the %s beyond its reader's: %zu, %.1f ms: %s\n", voice->name, beyond->cuts.size(),
                        1000 * beyond->cutSeconds(), whole ? "met" : "MISSED");
            met = met && whole;
        }
    } else {
        if (!lostAtChanges.empty()) {
            const double worst = *std::max_element(lostAtChanges.begin(), lostAtChanges.end());
            const bool held = worst <= lossPerChangeLimit;
            std::printf("goal: at most %.1f s of either voice lost at a change: most %.3f s (median %.3f s): %s\n",
                        lossPerChangeLimit, worst, median(lostAtChanges), held ? "met" : "MISSED");
            met = met && held;
        }
        const double worstUnchanged =
            unchangedAtChanges.empty() ? 0.0 : *std::max_element(unchangedAtChanges.begin(), unchangedAtChanges.end());
        const bool kept = worstUnchanged <= unchangedLimit + 1e-9 && unjudgedChanges == 0;
        std::printf("goal: the voice that did not change loses or puts in at most %.1f ms (%s) beyond its reader at each "
                    "change: most %.1f ms over %zu changes judged, %zu too few beeps to judge: %s\n",
                    1000 * unchangedLimit, server.pipeWire ? "one quantum" : "PulseAudio", 1000 * worstUnchanged,
                    unchangedAtChanges.size(), unjudgedChanges, kept ? "met" : "MISSED");
        met = met && kept;
        if (!againstProbes.empty()) {
            double furthestOff = 0;
            for (const double off : againstProbes) furthestOff = std::max(furthestOff, std::abs(off));
            const bool placed = furthestOff <= placementLimit;
            std::printf("goal: back on an output, the computer's sound within %.0f ms of where the player put it: "
                        "furthest %.1f ms: %s\n",
                        1000 * placementLimit, 1000 * furthestOff, placed ? "met" : "MISSED");
            met = met && placed;
        }
    }
    if (std::getenv("KAVREL_BENCH_KEEP") != nullptr) {
        std::printf("kept in %s\n", folder.c_str());
    } else {
        fs::remove_all(folder);
    }
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments(argc, argv, usage);
    arguments.allowAtMost(3);
    const double seconds = arguments.number(1, 600.0, 30.0, 86400.0, "seconds");
    const auto changes = static_cast<int>(arguments.integer(2, 0, 0, 100, "changes"));
    ChangeKind kind = ChangeKind::switches;
    if (arguments.count() >= 3) {
        if (arguments.at(3) == "remove") kind = ChangeKind::removals;
        else if (arguments.at(3) == "pick") kind = ChangeKind::picks;
        else if (arguments.at(3) != "switch") arguments.fail("the kind of change must be switch, remove or pick, not \"" + std::string(arguments.at(3)) + "\"");
    }
    try {
        return run(seconds, changes, kind);
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
