#pragma once

// What the capture tests against a real PulseAudio server share: the server check, tone files
// played by `paplay` (another process, as a meeting application would be) and a playback stream
// of this process itself.

#include "Platform/Audio/PulseAudioSystem.hpp"
#include "tests/support/AudioAnalysis.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/TestRequirement.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <fstream>
#include <memory>
#include <csignal>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>
#include <pulse/pulseaudio.h>

namespace kavrel::audiotest {

inline constexpr const char* speakers = "kavrel_speakers";
inline constexpr const char* microphoneFeed = "kavrel_mic_sink";
inline constexpr const char* microphone = "kavrel_mic";

/// Needs the test command's PulseAudio server (see tests/support/TestRequirement.hpp).
#define KAVREL_REQUIRE_PULSEAUDIO(system)                                                                   \
    do {                                                                                                    \
        KAVREL_TEST_NEEDS((system).isReachable(),                                                           \
                          "no PulseAudio server reachable (PULSE_SERVER="                                   \
                              << (std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "unset")      \
                              << "); run through scripts/with-test-services.sh");                          \
        KAVREL_TEST_NEEDS((system).defaults().value_or(AudioServerDefaults{}).defaultSinkName == speakers,  \
                          "the PulseAudio server is not the test server with the kavrel_* null sinks");     \
    } while (false)

/// The header of a 16-bit 48 kHz WAV file of `frames` frames.
inline void writeWavHeader(std::ostream& out, std::uint32_t frames, int channels) {
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(48000);
    u32(static_cast<std::uint32_t>(48000 * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
}

/// Mono samples as 16-bit frames of `channels` channels, each but the first scaled by `otherGain`.
inline void writeWavSamples(std::ostream& out, std::span<const float> samples, int channels, float otherGain = 1.0f) {
    std::vector<std::int16_t> frames;
    frames.reserve(samples.size() * static_cast<std::size_t>(channels));
    for (const float sample : samples) {
        for (int channel = 0; channel < channels; ++channel) {
            const float value = channel == 0 ? sample : sample * otherGain;
            frames.push_back(static_cast<std::int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
        }
    }
    out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 2));
}

/// Starts `paplay` playing `file` on `device`; 0 when it could not be started. The player dies
/// with this process, also when the process ends without running destructors (a sanitizer that
/// halts on a report): a tone left playing would be heard by the tests that run after it.
/// `latencyMilliseconds` (0: the server's choice) bounds what the server holds of the file ahead.
inline pid_t startPaplay(const std::string& device, const std::filesystem::path& file, int latencyMilliseconds = 0) {
    std::string deviceArgument = "--device=" + device;
    std::string path = file.string();
    std::string latencyArgument = "--latency-msec=" + std::to_string(latencyMilliseconds);
    char* arguments[] = {const_cast<char*>("paplay"), deviceArgument.data(), path.data(),
                         latencyMilliseconds > 0 ? latencyArgument.data() : nullptr, nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec. (A parent already gone: no player.)
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
        ::execvp("paplay", arguments);
        ::_exit(127);
    }
    return pid > 0 ? pid : 0;
}

/// A 16-bit WAV file of one sine tone, played in a loop by `paplay` until destroyed.
class TonePlayer {
public:
    /// `otherGain` scales every channel but the first (0: the tone on the left only).
    TonePlayer(const std::string& device, double frequency, double amplitude, int channels = 2, double seconds = 30,
               float otherGain = 1.0f) {
        path_ = folder_.path() / "tone.wav";
        writeWav(frequency, amplitude, channels, seconds, otherGain);
        pid_ = startPaplay(device, path_);
    }
    ~TonePlayer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    void writeWav(double frequency, double amplitude, int channels, double seconds, float otherGain) {
        const int rate = 48000;
        const auto frames = static_cast<std::uint32_t>(rate * seconds);
        std::ofstream out(path_, std::ios::binary);
        writeWavHeader(out, frames, channels);
        for (std::uint32_t start = 0; start < frames; start += static_cast<std::uint32_t>(rate)) {
            writeWavSamples(out, sine(frequency, amplitude, rate, std::min<std::uint32_t>(rate, frames - start), start),
                            channels, otherGain);
        }
    }

    test::TemporaryFolder folder_;
    std::filesystem::path path_;
    pid_t pid_ = 0;
};

/// Short beeps at a steady pace (a 1000 Hz tone of `beepSeconds` every `period` seconds, on one
/// channel), played by `paplay` until destroyed: where each lands in a recording tells whether
/// the recording kept time.
class BeepPlayer {
public:
    BeepPlayer(const std::string& device, double period, double beepSeconds, double seconds) {
        path_ = folder_.path() / "beeps.wav";
        const auto frames = static_cast<std::uint32_t>(48000 * seconds);
        std::vector<float> samples(frames, 0.0f);
        const auto periodFrames = static_cast<std::size_t>(48000 * period);
        const auto beepFrames = static_cast<std::size_t>(48000 * beepSeconds);
        for (std::size_t start = 0; start + beepFrames <= samples.size(); start += periodFrames) {
            const auto beep = sine(1000, 0.5, 48000, beepFrames, 0);
            std::copy(beep.begin(), beep.end(), samples.begin() + static_cast<std::ptrdiff_t>(start));
        }
        std::ofstream out(path_, std::ios::binary);
        writeWavHeader(out, frames, 1);
        writeWavSamples(out, samples, 1);
        out.close();
        pid_ = startPaplay(device, path_);
    }
    ~BeepPlayer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    /// The onsets below are found window by window: each lies within one window of where its
    /// beep began, so the distance of two is known to two windows.
    static constexpr std::size_t onsetWindow = 240;

    /// Where the beeps start in `samples` (48 kHz), as frame numbers: only whole ones, to a
    /// window (a beep whose start a stretch of silence cut off says nothing of where it began).
    /// Beeps of another pitch, or quieter ones, are found with their `frequency` and a
    /// `threshold` of about half their amplitude; a pitch of whole cycles per window (a
    /// multiple of 200 Hz) is not heard in a window of another such pitch.
    static std::vector<std::size_t> onsets(std::span<const float> samples, double beepSeconds, double frequency = 1000,
                                           double threshold = 0.15) {
        constexpr std::size_t window = onsetWindow;
        std::vector<std::size_t> found;
        std::size_t loudSince = 0;
        std::size_t loudWindows = 0;
        for (std::size_t start = 0; start + window <= samples.size(); start += window) {
            if (toneAmplitude(samples.subspan(start, window), frequency, 48000) > threshold) {
                loudSince = loudWindows++ == 0 ? start : loudSince;
                continue;
            }
            if (loudWindows * window + window >= static_cast<std::size_t>(beepSeconds * 48000) && loudSince > 0) {
                found.push_back(loudSince);
            }
            loudWindows = 0;
        }
        return found;
    }

    /// The same onsets to the sample: the first sample of each whose size passes `threshold`
    /// (a beep begins at a zero crossing and passes a tenth of its amplitude within two samples),
    /// looked for from a window before the window it was found in.
    static std::vector<double> sharpOnsets(std::span<const float> samples, double beepSeconds, double threshold = 0.05) {
        std::vector<double> sharp;
        for (const std::size_t onset : onsets(samples, beepSeconds)) {
            const std::size_t from = onset >= onsetWindow ? onset - onsetWindow : 0;
            const std::size_t to = std::min(onset + 2 * onsetWindow, samples.size());
            std::size_t at = from;
            while (at < to && std::abs(samples[at]) <= threshold) ++at;
            sharp.push_back(static_cast<double>(at < to ? at : onset));
        }
        return sharp;
    }

private:
    test::TemporaryFolder folder_;
    std::filesystem::path path_;
    pid_t pid_ = 0;
};

/// A threaded main loop with a context connected to the test server, for a stream of a test's
/// own; `ready()` says whether the connection was made. Lock it (a `Lock`) around every call
/// that touches the context or a stream of it.
class PulseTestConnection {
public:
    explicit PulseTestConnection(const char* name) {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        Lock lock(*this);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name);
        pa_context_set_state_callback(context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }, loop_);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_threaded_mainloop_wait(loop_);
        }
    }
    ~PulseTestConnection() {
        {
            Lock lock(*this);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    PulseTestConnection(const PulseTestConnection&) = delete;
    PulseTestConnection& operator=(const PulseTestConnection&) = delete;

    class Lock {
    public:
        explicit Lock(PulseTestConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
    pa_context* context() const { return context_; }

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

/// A playback stream of this very process, playing a mono tone until destroyed.
class OwnTonePlayer {
public:
    OwnTonePlayer(const std::string& device, double frequency, double amplitude)
        : frequency_(frequency), amplitude_(amplitude) {
        PulseTestConnection::Lock lock(connection_);
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 1};
        stream_ = pa_stream_new(connection_.context(), "own tone", &format, nullptr);
        pa_stream_set_write_callback(stream_, &OwnTonePlayer::onWrite, this);
        pa_stream_connect_playback(stream_, device.c_str(), nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    }
    ~OwnTonePlayer() {
        PulseTestConnection::Lock lock(connection_);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self) {
        auto* player = static_cast<OwnTonePlayer*>(self);
        const auto tone = sine(player->frequency_, player->amplitude_, 48000, bytes / sizeof(float), player->written_);
        player->written_ += tone.size();
        pa_stream_write(stream, tone.data(), tone.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    }

    double frequency_;
    double amplitude_;
    std::size_t written_ = 0;
    PulseTestConnection connection_{"kavrel own tone"};
    pa_stream* stream_ = nullptr;
};

}  // namespace kavrel::audiotest

#include <fcntl.h>
#include <sys/file.h>

namespace kavrel::audiotest {

/// A plain `parecord` of one source into a raw file (48 kHz mono float) beside a capture: what a
/// program with none of our code gets from the server.
class PlainReader {
public:
    /// Its messages go to `log`.
    bool start(const std::string& device, const std::filesystem::path& file, const std::filesystem::path& log) {
        // PipeWire's server moves even a stream that named its device along with the default,
        // unless it asks to stay. Short fragments: what the reader has not written when it is
        // ended is lost, and on PipeWire's server its fragments would be seconds long.
        return process_.start({"parecord", "--raw", "--format=float32le", "--rate=48000", "--channels=1",
                               "--latency-msec=100", "--property=node.dont-reconnect=true", "--device=" + device,
                               file.string()},
                              {}, -1, log.string());
    }
    bool running() { return process_.running(); }
    /// Ends it: whether it had run until now and ended well.
    bool end() {
        if (!process_.running()) return false;
        const int status = process_.end(10);
        return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    test::ChildProcess process_;
};

/// The tests share one server and its sinks: each holds this lock (across processes) while it
/// plays and records, so that tests run in parallel never hear each other. The lock belongs to
/// the server: the test command keeps it next to the server it started, so that other checkouts
/// and runs, each with a server of its own, go on in parallel.
class PulseTestLock {
public:
    PulseTestLock() {
        fd_ = ::open(path().c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
        }
    }
    ~PulseTestLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    PulseTestLock(const PulseTestLock&) = delete;
    PulseTestLock& operator=(const PulseTestLock&) = delete;

private:
    static std::string path() {
        if (const char* path = std::getenv("KAVREL_PULSE_TEST_LOCK"); path != nullptr && *path != '\0') {
            return path;
        }
        // A server started some other way: one lock per server address, which every test process
        // must find by name, so it lives in this user's own runtime folder where there is one.
        const char* server = std::getenv("PULSE_SERVER");
        const auto key = std::hash<std::string>{}(server != nullptr ? server : "");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::filesystem::path folder = runtime != nullptr && *runtime != '\0'
                                                 ? std::filesystem::path(runtime)
                                                 : std::filesystem::temp_directory_path();
        return (folder / ("kavrel-pulse-tests-" + std::to_string(::getuid()) + "-" + std::to_string(key) + ".lock"))
            .string();
    }

    int fd_ = -1;
};

/// Runs `pactl` with the given arguments; true when it succeeded.
inline bool pactl(const std::string& arguments) { return std::system(("pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

/// Waits (up to five seconds) until the server plays at least `count` streams, and then a little
/// longer so that their sound flows: `paplay` takes a while to start on a busy machine.
inline bool waitForPlayback(int count) {
    for (int i = 0; i < 100; ++i) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("pactl list short sink-inputs 2>/dev/null", "r"), pclose);
        int lines = 0;
        char buffer[1024];
        while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
            ++lines;
        }
        if (lines >= count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

/// Waits (up to `seconds`) until `done` holds, looking every 20 ms.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

/// What `pactl` prints for `arguments`.
inline std::string pactlOutput(const std::string& arguments) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("pactl " + arguments + " 2>/dev/null").c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        text += buffer;
    }
    return text;
}

/// Waits until the server's default output is `sink`: PipeWire makes it so a moment after it
/// said yes, and the next test (which checks it) may come sooner.
inline bool waitForDefaultOutput(const std::string& sink) {
    return waitUntil([&] { return pactlOutput("info").find("Default Sink: " + sink + "\n") != std::string::npos; });
}

/// The record streams of this process that are named `name` and record a monitor of an output,
/// as `pactl list source-outputs` shows them.
inline int ownStreamsOnAMonitor(AudioSystem& audio, const std::string& name) {
    std::set<std::uint32_t> monitors;
    for (const auto& source : audio.sources()) {
        if (source.monitorOfSink) {
            monitors.insert(source.index);
        }
    }
    const std::string text = pactlOutput("list source-outputs");
    const std::string own = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = 0;
    for (std::size_t start = text.find("Source Output #"); start != std::string::npos;) {
        const std::size_t end = text.find("Source Output #", start + 1);
        const std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end;
        const auto at = entry.find("\n\tSource: ");
        if (at == std::string::npos || entry.find(own) == std::string::npos ||
            entry.find("media.name = \"" + name + "\"") == std::string::npos) {
            continue;
        }
        if (monitors.contains(static_cast<std::uint32_t>(std::stoul(entry.substr(at + 10))))) {
            ++count;
        }
    }
    return count;
}

/// A microphone of its own for a test that unplugs it, the default input while plugged in. Its
/// unplugging is that of a last input: the server's default input becomes a monitor of an
/// output, then the input goes. When destroyed, the test server is as it was: its microphone the
/// default again, and every other program's record stream that a change of the default took
/// along back where it was.
class UnpluggableMicrophone {
public:
    static constexpr const char* name = "kavrel_unpluggable_mic";

    UnpluggableMicrophone() {
        for (const auto& [index, source] : recordStreams()) others_.emplace_back(index, sourceName(source));
        plugIn();
    }
    ~UnpluggableMicrophone() {
        setDefaultSource(microphone);
        unload();
        for (const auto& [index, source] : recordStreams()) {
            for (const auto& [other, was] : others_) {
                if (other == index && !was.empty() && sourceName(source) != was) {
                    pactl("move-source-output " + index + " " + was);
                }
            }
        }
    }
    bool plugIn() {
        std::string index = pactlOutput(std::string("load-module module-remap-source source_name=") + name + " master=" +
                                        microphoneFeed + ".monitor channels=1 source_properties=device.description=Unpluggable");
        index.erase(index.find_last_not_of(" \n") + 1);
        module_ = index;
        return !module_.empty() && setDefaultSource(name);
    }
    bool unplug() { return setDefaultSource(std::string(speakers) + ".monitor") && unload(); }

private:
    /// Every record stream of the server: its index and the index of the source it records.
    static std::vector<std::pair<std::string, std::string>> recordStreams() {
        std::vector<std::pair<std::string, std::string>> streams;
        std::istringstream outputs(pactlOutput("list short source-outputs"));
        std::string line;
        while (std::getline(outputs, line)) {
            std::istringstream fields(line);
            std::string index;
            std::string source;
            fields >> index >> source;
            streams.emplace_back(index, source);
        }
        return streams;
    }
    /// Sets the default input and waits until the server says so (PipeWire takes a moment).
    static bool setDefaultSource(const std::string& source) {
        return pactl("set-default-source " + source) &&
               waitUntil([&] { return pactlOutput("info").find("Default Source: " + source + "\n") != std::string::npos; });
    }
    bool unload() {
        const bool done = !module_.empty() && pactl("unload-module " + module_);
        module_.clear();
        return done;
    }
    /// The name of the source with this index.
    static std::string sourceName(const std::string& index) {
        std::istringstream sources(pactlOutput("list short sources"));
        std::string line;
        while (std::getline(sources, line)) {
            std::istringstream fields(line);
            std::string number;
            std::string named;
            fields >> number >> named;
            if (number == index) return named;
        }
        return "";
    }

    std::vector<std::pair<std::string, std::string>> others_;  // record streams and their sources
    std::string module_;
};

/// A device of a test's own on the test server: the module that makes it is loaded when this is
/// made, and unloaded again when it is destroyed.
class TestDevice {
public:
    /// Loads `module` (its name and arguments) and waits until `listing` ("sinks" or "sources")
    /// shows `name`: PipeWire makes it a moment after it answered.
    TestDevice(const std::string& module, const std::string& listing, const std::string& name) {
        std::string index = pactlOutput("load-module " + module);
        index.erase(index.find_last_not_of(" \n") + 1);
        module_ = index;
        ready_ = !module_.empty() && waitUntil([&] {
            return pactlOutput("list short " + listing).find("\t" + name + "\t") != std::string::npos;
        });
    }
    ~TestDevice() {
        if (!module_.empty()) {
            pactl("unload-module " + module_);
        }
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;
    bool ready() const { return ready_; }

private:
    std::string module_;
    bool ready_ = false;
};

/// A microphone of a test's own, on the test server's microphone feed, for a test that suspends
/// its microphone: PipeWire's server can leave a source that it suspended while nobody recorded
/// from it silent for good, and the server's own microphone must stay whole for the tests after.
class OwnMicrophone : public TestDevice {
public:
    static constexpr const char* name = "kavrel_own_mic";

    OwnMicrophone()
        : TestDevice(std::string("module-remap-source source_name=") + name + " master=" + microphoneFeed +
                         ".monitor channels=1 source_properties=device.description=OwnMicrophone",
                     "sources", name) {}
};

/// A second input of a test's own, a null source: silent, and slow to deliver its first sound.
/// The server's other null source is the meeting-detection tests' microphone, which nothing else
/// may record from while they run beside this. PipeWire's server has no null source: there it is
/// a null node made a source, as the test services make theirs.
class SecondMicrophone : public TestDevice {
public:
    static constexpr const char* name = "kavrel_second_mic";

    SecondMicrophone() : TestDevice(module(), "sources", name) {}

private:
    static std::string module() {
        if (pactlOutput("info").find("on PipeWire") != std::string::npos) {
            return std::string("module-null-sink sink_name=") + name +
                   " format=float32le rate=48000 channels=1"
                   " \"sink_properties=media.class=Audio/Source/Virtual device.description=SecondMicrophone\"";
        }
        return std::string("module-null-source source_name=") + name +
               " format=float32le rate=48000 channels=1 description=SecondMicrophone";
    }
};

/// An output of a test's own that no listener reads, unlike the test server's: it renders in long
/// blocks (PulseAudio) or is suspended (PipeWire) until a program records its monitor, as a real
/// device that nobody uses is, so the first sound of a capture on it takes a while.
class UnreadOutput : public TestDevice {
public:
    static constexpr const char* name = "kavrel_unread_speakers";

    UnreadOutput()
        : TestDevice(std::string("module-null-sink sink_name=") + name +
                         " format=float32le rate=48000 channels=2 sink_properties=device.description=Unread",
                     "sinks", name) {}
};

/// Whether `name` is a device that a test makes for itself (the classes above), which tests
/// running beside each other may see come and go.
inline bool isTestsOwnDevice(const std::string& name) {
    for (const char* own : {UnpluggableMicrophone::name, OwnMicrophone::name, SecondMicrophone::name, UnreadOutput::name}) {
        if (name == own) return true;
    }
    return false;
}

/// The record streams this process has on the server, each entry as `pactl list source-outputs`
/// shows it (its first line "Source Output #<number>").
inline std::vector<std::string> ownRecordStreamEntries() {
    const std::string text = pactlOutput("list source-outputs");
    const std::string own = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    std::vector<std::string> entries;
    for (std::size_t start = text.find("Source Output #"); start != std::string::npos;) {
        const std::size_t end = text.find("Source Output #", start + 1);
        std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end;
        if (entry.find(own) != std::string::npos) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

/// The record streams this process has on the server, by name (`media.name`).
inline std::multiset<std::string> ownRecordStreamNames() {
    std::multiset<std::string> names;
    for (const std::string& entry : ownRecordStreamEntries()) {
        const std::string key = "media.name = \"";
        const auto at = entry.find(key);
        names.insert(at == std::string::npos ? std::string("?")
                                            : entry.substr(at + key.size(), entry.find('"', at + key.size()) - at - key.size()));
    }
    return names;
}

/// The newest `seconds` of `samples` (48 kHz).
inline std::span<const float> lastSeconds(const std::vector<float>& samples, double seconds) {
    const auto count = std::min(samples.size(), static_cast<std::size_t>(seconds * 48000));
    return std::span<const float>(samples.data() + samples.size() - count, count);
}

}  // namespace kavrel::audiotest
