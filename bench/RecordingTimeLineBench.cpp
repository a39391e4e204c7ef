// Whether the real application's recording keeps its two voices together and its sound whole,
// read from what it uploaded. The application runs as a user starts it (on the mock backend, its
// demonstration script signing in and recording), on the test server; the benchmark plays beeps
// every half second into the microphone and into the speakers (another pitch for each, and a
// quiet steady tone under each, so that each voice can be told apart in the mixed recording and
// its silences seen), and plain `parecord` probes record the same two sources beside it. At the
// end it decodes the chunks the application uploaded and prints:
//   - where the computer's beeps lie against the microphone's, minute by minute, moved from
//     where they started, beside the same in the probes over the same minutes (the players,
//     starved by a load, move the feeds themselves), once as the probes hold them and once with
//     the sound each probe lost put back (a probe joins what it gets, so a feed that drops sound
//     moves its later beeps earlier), and the difference of the application's from the latter;
//   - the sound each voice lost (silence where its steady tone should be, and time that went
//     missing between two beeps), beside what the probes lost of the same source, and the
//     beeps more than half a beat off their place (jumps of the time line);
//   - with device changes (the default output and input switched in turn, pactl), the silence
//     each voice got at each change and where its beeps lie in the first 3 s after it.
// Goals (status 1, MISSED, when one is missed): without changes, every minute the voices moved
// within 40 ms of as far as the probes' moved with their lost sound put back, and no more sound
// lost than a probe of the same source; with changes, at most 1 s of either voice lost at each
// change, and each time the player comes back to an output the computer's sound against the
// microphone moved as far as the probes say (within 40 ms): the player's own stream lands
// elsewhere on the beat after a move, so the recording is judged against the probes, not
// against where the voices started. A missing sound server, a program that fails or ends early,
// or an application that uploads nothing end the run with status 1 as well. Usage below.

#include "Platform/Audio/PulseAudioSystem.hpp"
#include "bench/BenchArguments.hpp"
#include "bench/BeepTimeLine.hpp"
#include "bench/VoiceTracks.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"
#include "tests/support/ChildProcess.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kavrel;
using namespace kavrel::bench;
namespace fs = std::filesystem;

namespace {

/// The goals.
constexpr double offsetLimit = 0.040;
constexpr double lossAllowance = 0.05;  // the detector's own uncertainty over a run
constexpr double lossPerChangeLimit = 1.0;
/// A beep this far (frames) from where the beat puts it is a jump of the time line, not a loss.
constexpr long bigStep = beatFrames / 2;

/// The second output and input a device change switches to.
constexpr const char* otherOutput = "kavrel_bench_headset";
constexpr const char* otherInput = "kavrel_bench_headset_mic";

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
    bool output = false;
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
    "usage: bash scripts/with-test-services.sh build/bench/RecordingTimeLineBench [seconds] [changes]\n"
    "\n"
    "Starts the application (KAVREL_BENCH_APP or the build's) recording on the mock backend, plays beeps every\n"
    "half second into the test server's microphone (1000 Hz over a 400 Hz tone) and speakers (2000 Hz over\n"
    "3000 Hz) for <seconds> (default 600, 30 to 86400), then decodes the chunks it wrote and prints the\n"
    "computer's beeps against the microphone's minute by minute (moved from the start, ms), the same in the\n"
    "probes as they hold them and with the sound each probe lost put back, the difference of the application's\n"
    "from the latter, the sound each voice lost and its beeps more than half a beat off their place. Plain\n"
    "parecord probes record the same two sources (and the second output) for comparison. With\n"
    "<changes> (default 0, up to 100, at least 15 s apart), the default output and then the default input\n"
    "are switched in turn to a second pair of devices and back, spread evenly over the run, and each change's\n"
    "silence and the beeps' placement in the 3 s after it are printed.\n"
    "With changes the speakers' beeps are played at a 200 ms latency, as a call plays.\n"
    "Goals (status 1, MISSED): without changes, every minute's median offset, minus the probes' with their lost\n"
    "sound put back, within 40 ms, and no more sound lost per voice than its probe (+0.05 s: time gone between\n"
    "beeps, and silence where its sound was; a silence that puts time in loses none); with changes, at\n"
    "most 1.0 s of either voice lost at each change, and each time the player is back on an output the computer's\n"
    "sound against the microphone moved within 40 ms of what the probes show over the same two moves (the\n"
    "player's stream itself lands elsewhere on the beat after a move, so the placement after each change is\n"
    "printed, not judged). A missing sound server, a program that fails or ends early, or a recording that\n"
    "cannot be read is status 1 too.\n"
    "KAVREL_BENCH_KEEP=1 keeps the folder with the logs, the probes and the recording.\n";

int run(double seconds, int changeCount) {
    const double spacing = seconds / (changeCount + 1);
    if (changeCount > 0 && spacing < 15) giveUp("changes must be at least 15 s apart: run longer or change less");
    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isReachable() ||
        audio->defaults().value_or(AudioServerDefaults{}).defaultSinkName != audiotest::speakers) {
        giveUp("no test sound server (PULSE_SERVER); run through scripts/with-test-services.sh");
    }
    const fs::path folder = fs::temp_directory_path() / ("kavrel-time-line-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const char* other = std::getenv("KAVREL_BENCH_APP");
    const std::string application = other && *other ? other : KAVREL_APP_EXECUTABLE;
    std::printf("%s\n%s, %.0f s, %d device changes; load average %.1f\n", application.c_str(),
                audiotest::pactlOutput("info").find("PipeWire") != std::string::npos ? "PipeWire" : "PulseAudio",
                seconds, changeCount, loadAverage());
    std::fflush(stdout);

    // What plays: long enough for the start and the stop around the run.
    writeVoice(folder / "microphone.wav", microphoneVoice, seconds + 180);
    writeVoice(folder / "computer.wav", computerVoice, seconds + 180);
    std::optional<ServerModule> headset, headsetMicrophone;
    if (changeCount > 0) {
        headset.emplace(std::string("module-null-sink sink_name=") + otherOutput +
                            " format=float32le rate=48000 channels=2 sink_properties=device.description=Headset",
                        "sinks", otherOutput);
        // The same microphone feed, as a second input: its beeps keep their time across a switch.
        headsetMicrophone.emplace(std::string("module-remap-source source_name=") + otherInput + " master=" +
                                      audiotest::microphoneFeed +
                                      ".monitor channels=1 source_properties=device.description=HeadsetMicrophone",
                                  "sources", otherInput);
    }
    // The computer's sound follows the default output, as a call's does; the microphone's feed
    // is never the default. Across device changes it is played as a call plays, at a short
    // latency: an output renders no further ahead than its players ask (paplay's own two seconds
    // would be rendered into the new output's monitor before any recorder could read them).
    // Without changes it keeps paplay's long buffer, so that no player starved by the load moves
    // one voice against the other.
    std::vector<std::string> computerCommand{"paplay", (folder / "computer.wav").string()};
    if (changeCount > 0) computerCommand.insert(computerCommand.begin() + 1, "--latency-msec=200");
    test::ChildProcess microphonePlayer, computerPlayer;
    if (!microphonePlayer.start({"paplay", std::string("--device=") + audiotest::microphoneFeed,
                                 (folder / "microphone.wav").string()}, {}, -1, (folder / "paplay.log").string()) ||
        !computerPlayer.start(computerCommand, {}, -1, (folder / "paplay.log").string()) ||
        !audiotest::waitForPlayback(2)) {
        giveUp("the beeps do not play (paplay)");
    }
    // Plain probes of the same sources. Across device changes the second output's monitor has
    // one too, for the whole run: where the player's beeps land when it comes back to an output
    // tells how far the player's own stream moved over its moves, without the application.
    audiotest::PlainReader microphoneProbe, computerProbe, otherComputerProbe;
    std::vector<std::tuple<audiotest::PlainReader*, std::string, const char*>> probes{
        {&microphoneProbe, std::string(audiotest::microphone), "microphone.f32"},
        {&computerProbe, std::string(audiotest::speakers) + ".monitor", "computer.f32"}};
    if (changeCount > 0) {
        probes.emplace_back(&otherComputerProbe, std::string(otherOutput) + ".monitor", "other-computer.f32");
    }
    const double probesStarted = wallNow();
    for (const auto& [probe, device, file] : probes) {
        if (!probe->start(device, folder / file, folder / "parecord.log")) giveUp("parecord did not start");
    }

    const fs::path home = folder / "home";
    const fs::path appLog = folder / "app.log";
    test::ChildProcess app;
    if (!app.start({application}, appEnvironment(home), -1, appLog.string())) giveUp("the application did not start");
    const auto requireRunning = [&] {
        if (!app.running()) giveUp("the application ended during the run: see " + appLog.string());
        if (!microphonePlayer.running() || !computerPlayer.running()) giveUp("a beep player ended during the run");
        for (const auto& probe : probes) {
            if (!std::get<0>(probe)->running())
                giveUp("a parecord probe ended during the run: see " + (folder / "parecord.log").string());
        }
    };
    // Recording from its first chunk on.
    const double launched = wallNow();
    while (!hasChunk(home / "data")) {
        requireRunning();
        if (wallNow() - launched > 120) giveUp("the application wrote no chunk within 120 s: see " + appLog.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double started = wallNow();
    std::vector<Change> changes;
    double lowestLoad = loadAverage(), highestLoad = lowestLoad;
    for (int next = 0; wallNow() - started < seconds;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requireRunning();
        const double load = loadAverage();
        lowestLoad = std::min(lowestLoad, load);
        highestLoad = std::max(highestLoad, load);
        if (next < changeCount && wallNow() - started >= spacing * (next + 1)) {
            // Output, input, output, input, ...: to the second pair and back, each in turn.
            Change change;
            change.output = next % 2 == 0;
            const bool away = (next / 2) % 2 == 0;
            change.device = change.output ? (away ? otherOutput : audiotest::speakers)
                                          : (away ? otherInput : audiotest::microphone);
            change.wall = wallNow();
            setDefault(change.output, change.device);
            changes.push_back(change);
            ++next;
        }
    }
    const double stopped = wallNow();
    const int appStatus = app.end(60);
    if (appStatus < 0 || !WIFEXITED(appStatus) || WEXITSTATUS(appStatus) != 0)
        giveUp("the application did not end well when asked: see " + appLog.string());
    for (const auto& probe : probes) {
        if (!std::get<0>(probe)->end()) giveUp("a parecord probe did not end well: see " + (folder / "parecord.log").string());
    }
    if (!microphonePlayer.running() || !computerPlayer.running()) giveUp("a beep player ended during the run");
    microphonePlayer.stop();
    computerPlayer.stop();
    if (changeCount > 0) {
        setDefault(true, audiotest::speakers);
        setDefault(false, audiotest::microphone);
    }

    std::size_t chunkCount = 0;
    const auto recording = decodeRecording(home / "data", chunkCount);
    const double recorded = static_cast<double>(recording.size()) / rate;
    // The recording's time of a moment: it ran up to the stop.
    const double recordingStart = stopped - recorded;
    std::printf("recorded %.1f s in %zu chunks; load average %.1f to %.1f during the run\n\n", recorded, chunkCount,
                lowestLoad, highestLoad);
    const Track microphone = analyse(recording, microphoneVoice);
    const Track computer = analyse(recording, computerVoice);
    std::printf("sound lost (silent: the voice's steady tone absent, putting time in where the beep after it lies later by\n"
                "as much; gone: time missing between two beeps; lost: time gone, and silence that put no time in):\n");
    printTrack("application", microphoneVoice, microphone);
    printTrack("application", computerVoice, computer);
    bool met = true;
    std::optional<Track> microphoneProbed, computerProbed;
    if (changeCount == 0) {
        microphoneProbed = analyse(audiotest::readRawFloats(folder / "microphone.f32"), microphoneVoice);
        computerProbed = analyse(audiotest::readRawFloats(folder / "computer.f32"), computerVoice);
        printTrack("parecord", microphoneVoice, *microphoneProbed);
        printTrack("parecord", computerVoice, *computerProbed);
        if (microphoneProbed->onsets.empty() || computerProbed->onsets.empty()) giveUp("a parecord probe heard no beep");
    }
    if (microphone.onsets.size() < 20 || computer.onsets.size() < 20) {
        giveUp("the recording holds too few beeps of a voice to judge: see " + appLog.string());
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
        const auto microphonePlaced = realTimeOnsets(microphoneProbed->onsets);
        const auto computerPlaced = realTimeOnsets(computerProbed->onsets);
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
    std::vector<double> lostAtChanges;
    if (!changes.empty()) std::printf("\ndevice changes (recording time; silent / gone per voice; beeps in the 3 s after, against the beat before: median, furthest):\n");
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const double at = changes[i].wall - recordingStart;
        const double from = at - 3;
        const double to = std::min(at + 6, i + 1 < changes.size() ? changes[i + 1].wall - recordingStart - 3 : 1e12);
        std::printf("  %zu. %-6s -> %-26s at %6.1f s:", i + 1, changes[i].output ? "output" : "input",
                    changes[i].device.c_str(), at);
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
        lostAtChanges.push_back(worst);
    }

    // Back on an output it had left: the player's own stream may land elsewhere on the beat after
    // a move. The probe of that output stays on it (the server moves no probe), so where the
    // beeps come back in it against where they left, less what the microphone's probe moved
    // meanwhile, is how far the computer's sound truly moved against the microphone over the
    // two moves; the recording should show the same.
    std::vector<double> againstProbes;
    if (!changes.empty()) {
        std::map<std::string, Track> probed;
        probed.emplace(audiotest::speakers, analyse(audiotest::readRawFloats(folder / "computer.f32"), computerVoice));
        probed.emplace(otherOutput, analyse(audiotest::readRawFloats(folder / "other-computer.f32"), computerVoice));
        const Track microphoneProbe = analyse(audiotest::readRawFloats(folder / "microphone.f32"), microphoneVoice);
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
            std::printf("goal: %s sound lost no more than parecord's (+%.2f s): %.3f s against %.3f s: %s\n",
                        voice->name, lossAllowance, ours->lostSeconds(), theirs->lostSeconds(), held ? "met" : "MISSED");
            met = met && held;
        }
    } else {
        const double worst = *std::max_element(lostAtChanges.begin(), lostAtChanges.end());
        const bool held = worst <= lossPerChangeLimit;
        std::printf("goal: at most %.1f s of either voice lost at a change: most %.3f s (median %.3f s): %s\n",
                    lossPerChangeLimit, worst, median(lostAtChanges), held ? "met" : "MISSED");
        met = met && held;
        if (!againstProbes.empty()) {
            double furthestOff = 0;
            for (const double off : againstProbes) furthestOff = std::max(furthestOff, std::abs(off));
            const bool placed = furthestOff <= offsetLimit;
            std::printf("goal: back on an output, the computer's sound within %.0f ms of where the player put it: "
                        "furthest %.1f ms: %s\n",
                        1000 * offsetLimit, 1000 * furthestOff, placed ? "met" : "MISSED");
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
    arguments.allowAtMost(2);
    const double seconds = arguments.number(1, 600.0, 30.0, 86400.0, "seconds");
    const auto changes = static_cast<int>(arguments.integer(2, 0, 0, 100, "changes"));
    try {
        return run(seconds, changes);
    } catch (const BenchFailure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
