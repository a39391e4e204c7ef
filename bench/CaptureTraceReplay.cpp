// Plays back a capture's record of arrivals and server timing readings (`CaptureTrace`, written
// where KAVREL_CAPTURE_TRACE names a file) through the capture's own time line, and prints, for
// every round of readings, how the computer's sound is placed against the microphone's:
//   t         seconds since the capture began
//   handed    where the time line put the other stream's frames against the microphone's: when
//             its frame j goes with the microphone's frame i, (i - j) / rate, in ms
//   placed    the same as the readings' estimate says it should be (once both are timed)
//   arrival   the same by the arrivals' estimate
//   reading   the same by this round's readings alone (no estimate)
//   mic/other the two streams' own readings: when their frame 0 was recorded, in ms, against
//             their first
// All in ms from the first `placed` value. Where the time line put silence into the microphone
// for a stretch it lost, a line says how much; at the end, what became of each voice: the
// microphone's silence put in, and of the computer's sound how often and how much of it was cut
// (jumped ahead by 5 ms or more), jumped back, silence once it had begun (expected: none cut), and
// how far it moved in all against the time line (corrections that follow the clocks' drift).
// A developer's tool, not a benchmark.
// Usage: CaptureTraceReplay <trace> [capture number from 0, default: the longest] [arrivals]
// (--help prints it). With `arrivals`, the readings are withheld from the time line: the streams are placed by their
// arrivals alone, as on a server without timing of its own.

#include "Platform/Audio/CaptureTimeLine.hpp"
#include "bench/BenchArguments.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace kavrel;

namespace {

constexpr int rate = 48000;
// A frame's number in two small floats: its place within a turn of `lowBase` frames, and which
// turn (1 on: silence is 0 in both), counted round every `turns`. Small, so that the correction's
// resampler, whose gain wavers by a few parts in 10^5 from one filter phase to the next, blurs
// them by a fraction of a frame (large numbers it would blur by hundreds of frames, which read
// as cuts); read back as the number nearest to where it is expected (a move of more than half a
// round, 2.7 s, between two blocks would read as a shorter one).
constexpr std::uint64_t lowBase = 4096;
constexpr std::uint64_t turns = 64;
constexpr double numberPeriod = static_cast<double>(lowBase * turns);

/// One line of a trace, its numbers read once: "c <time>", "a <stream> <time> <frames>",
/// "q <time> <stream>...", "r <time> <stream> <recorded> <ahead>" or "r <time> <stream> -".
struct TraceLine {
    char kind = 0;
    double time = 0;
    std::uint64_t key = 0;  // a, r
    std::size_t frames = 0;  // a
    std::vector<std::uint64_t> keys;  // q
    std::optional<ServerTiming> timing;  // r; none for "-"
};

struct Capture {
    std::vector<TraceLine> lines;
};

/// The most frames one arrival holds: more is no block a server hands over.
constexpr std::size_t mostFramesPerArrival = 1'000'000;

/// A whole number as the trace writes it: digits alone (a sign only where `T` has one).
template <class T>
bool readWhole(std::string_view word, T& value) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

/// A time or a reading in seconds: a finite decimal number that a double holds at full precision
/// (one too small for that, such as 1e-310, is as wrong as one too large).
bool readSeconds(std::string_view word, double& value) {
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return !word.empty() && error == std::errc() && end == word.data() + word.size() && std::isfinite(value) &&
           std::fpclassify(value) != FP_SUBNORMAL;
}

/// `line` read as a trace line; none when it is not one, with what is wrong in `problem`.
std::optional<TraceLine> parseLine(const std::string& line, std::string& problem) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t begin = line.find_first_not_of(" \t\r", at);
        if (begin == std::string::npos) break;
        const std::size_t finish = std::min(line.find_first_of(" \t\r", begin), line.size());
        words.emplace_back(line.data() + begin, finish - begin);
        at = finish;
    }
    const auto wrong = [&problem](std::string what) -> std::optional<TraceLine> {
        problem = std::move(what);
        return std::nullopt;
    };
    const auto badNumber = [&wrong](std::string_view word, const char* what) {
        return wrong(std::string(what) + " \"" + std::string(word.substr(0, 40)) + "\" is no number a trace holds");
    };
    if (words.empty() || words[0].size() != 1) return wrong("no line kind");
    TraceLine parsed;
    parsed.kind = words[0][0];
    const auto count = [&words](std::size_t expected) { return words.size() == expected; };
    switch (parsed.kind) {
        case 'c':
            if (!count(2)) return wrong("\"c\" takes a time alone");
            if (!readSeconds(words[1], parsed.time)) return badNumber(words[1], "the time");
            return parsed;
        case 'a':
            if (!count(4)) return wrong("\"a\" takes a stream, a time and frames");
            if (!readWhole(words[1], parsed.key)) return badNumber(words[1], "the stream");
            if (!readSeconds(words[2], parsed.time)) return badNumber(words[2], "the time");
            if (!readWhole(words[3], parsed.frames) || parsed.frames > mostFramesPerArrival) {
                return badNumber(words[3], "the frames");
            }
            return parsed;
        case 'q':
            if (words.size() < 2) return wrong("\"q\" takes a time and streams");
            if (!readSeconds(words[1], parsed.time)) return badNumber(words[1], "the time");
            for (std::size_t i = 2; i < words.size(); ++i) {
                if (!readWhole(words[i], parsed.keys.emplace_back())) return badNumber(words[i], "the stream");
            }
            return parsed;
        case 'r': {
            if (words.size() < 4) return wrong("\"r\" takes a time, a stream and a reading");
            if (!readSeconds(words[1], parsed.time)) return badNumber(words[1], "the time");
            if (!readWhole(words[2], parsed.key)) return badNumber(words[2], "the stream");
            if (words[3] == "-") {
                if (!count(4)) return wrong("\"r\" with no reading takes nothing after \"-\"");
                return parsed;
            }
            if (!count(5)) return wrong("\"r\" takes a time, a stream, a reading and frames ahead");
            ServerTiming timing;
            if (!readSeconds(words[3], timing.recordedAt)) return badNumber(words[3], "the reading");
            if (!readWhole(words[4], timing.framesAhead)) return badNumber(words[4], "the frames ahead");
            parsed.timing = timing;
            return parsed;
        }
        default:
            return wrong("no line kind");
    }
}

/// The trace's captures; a line that is no trace line ends the program with its number (status 2).
std::vector<Capture> readCaptures(const char* path) {
    std::ifstream in(path);
    std::vector<Capture> captures;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        std::string problem;
        auto parsed = parseLine(line, problem);
        if (!parsed) {
            std::fprintf(stderr, "CaptureTraceReplay: line %zu of %s is no trace line (%s): \"%s\"\n", number, path,
                         problem.c_str(), line.substr(0, 120).c_str());
            std::exit(2);
        }
        if (parsed->kind == 'c') {
            captures.emplace_back();
        } else if (!captures.empty()) {
            captures.back().lines.push_back(std::move(*parsed));
        }
    }
    return captures;
}

/// Frames whose two channels carry their own number, from 1 on: silence is 0 in both.
std::vector<float> numbered(std::uint64_t first, std::size_t frames) {
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint64_t n = first + i + 1;
        samples[2 * i] = static_cast<float>(n % lowBase);
        samples[2 * i + 1] = static_cast<float>((n / lowBase) % turns + 1);
    }
    return samples;
}

/// The number of `frame` nearest to `near`.
double numberOf(const float* frame, double near) {
    const double within = static_cast<double>(std::llround(frame[1]) - 1) * static_cast<double>(lowBase) + frame[0];
    return within + std::round((near - within) / numberPeriod) * numberPeriod;
}
/// Whether `frame`'s number reads cleanly: not where its turn changes, which a resampler's filter
/// blurs (its turn then lies between two whole ones), nor where it follows no frame of its own.
bool readable(const float* frame, const float* next) {
    const auto clean = [](const float* f) {
        return f[0] >= 64 && f[0] <= static_cast<float>(lowBase - 64) && f[1] >= 0.5f &&
               std::abs(f[1] - std::round(f[1])) < 0.01f;
    };
    return clean(frame) && clean(next) && std::abs(next[0] - frame[0] - 1) < 0.5f && next[1] == frame[1];
}
bool silent(const float* frame) { return frame[0] == 0.0f && frame[1] == 0.0f; }

/// What became of the computer's sound as it was handed over: block by block, how far its frame
/// lies from the one after the last block's (its offset against the time line).
struct TapCourse {
    /// More than a correction moves it in a block (0.1 %: about a frame) and than the resampler's
    /// filter and the fades of a correction blur a number, by far: a jump (5 ms).
    static constexpr double jumpFrames = rate * 0.005;
    std::uint64_t handed = 0;  // frames so far
    std::optional<double> offset;
    std::uint64_t cuts = 0;
    double cutFrames = 0;
    std::uint64_t backs = 0;
    double backFrames = 0;
    std::optional<double> firstOffset;
    std::uint64_t silentFrames = 0;  // once it began

    void take(const float* samples, int frames) {
        std::optional<double> found;
        for (int i = 0; i < frames; ++i) {
            const float* frame = samples + 2 * i;
            if (silent(frame)) {
                silentFrames += offset ? 1 : 0;
                continue;
            }
            if (!found && i + 1 < frames && readable(frame, frame + 2)) {
                const double at = static_cast<double>(handed + static_cast<std::uint64_t>(i));
                found = numberOf(frame, at + offset.value_or(0)) - at;
            }
        }
        handed += static_cast<std::uint64_t>(frames);
        if (!found) {
            return;
        }
        if (offset) {
            const double moved = *found - *offset;
            if (moved > jumpFrames) {
                ++cuts;
                cutFrames += moved;
            } else if (moved < -jumpFrames) {
                ++backs;
                backFrames -= moved;
            }
        }
        firstOffset = firstOffset.value_or(*found);
        offset = found;
    }
};

constexpr const char* usage =
    "usage: CaptureTraceReplay <trace> [capture] [arrivals]\n"
    "\n"
    "Plays back a capture trace (the file KAVREL_CAPTURE_TRACE named while the app recorded) through\n"
    "the capture's time line and prints, for every round of server timing readings, where the\n"
    "computer's sound was placed against the microphone's (ms, from the first placement).\n"
    "<capture> is the number of the capture in the trace, counted from 0, or \"longest\" (the\n"
    "default). With \"arrivals\" the readings are withheld: the streams are placed by their arrivals\n"
    "alone. REPLAY_STEPS=1 also prints each stream's step. At the end it says what became of each\n"
    "voice: the silence put into the microphone for stretches it lost, and how much of the\n"
    "computer's sound was cut, jumped back or silent, and how far it moved. A developer's tool: it\n"
    "judges nothing.\n";

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArguments arguments(argc, argv, usage);
    if (arguments.count() < 1) arguments.fail("the trace to play back is missing");
    arguments.allowAtMost(3);
    const bool longest = arguments.count() < 2 || arguments.at(2) == "longest";
    const long asked = longest ? 0 : arguments.integer(2, 0, 0, 1'000'000, "the capture");
    if (arguments.count() == 3 && arguments.at(3) != "arrivals") {
        arguments.fail("the third argument can only be \"arrivals\", not \"" + std::string(arguments.at(3)) + "\"");
    }
    const bool arrivalsOnly = arguments.count() == 3;
    if (!std::ifstream(argv[1])) arguments.fail("cannot read the trace \"" + std::string(argv[1]) + "\"");
    const auto captures = readCaptures(argv[1]);
    if (captures.empty()) {
        std::fprintf(stderr, "no capture in %s\n", argv[1]);
        return 1;
    }
    std::size_t chosen = 0;
    if (!longest) {
        chosen = static_cast<std::size_t>(asked);
        if (chosen >= captures.size()) {
            arguments.fail("the trace holds captures 0 to " + std::to_string(captures.size() - 1) + ", not " +
                           std::to_string(asked));
        }
    } else {
        for (std::size_t i = 0; i < captures.size(); ++i) {
            if (captures[i].lines.size() > captures[chosen].lines.size()) chosen = i;
        }
    }

    const std::uint64_t mic = CaptureTimeLine::microphoneKey;
    double now = 0;
    std::optional<double> firstTime;
    // What the time line handed over last: the microphone's and the other stream's frame.
    std::optional<double> handed;
    TapCourse tap;
    std::uint64_t microphoneSilentFrames = 0;  // handed over as silence
    std::uint64_t microphoneHanded = 0;        // frames, silence included
    CaptureTimeLine::Layout layout;
    layout.sampleRate = rate;
    layout.hasMicrophone = true;
    layout.microphoneChannels = 2;
    layout.microphoneOpen = true;
    layout.hasTap = true;
    layout.tapChannels = 2;
    layout.blockFrames = 960;
    auto timeLine = CaptureTimeLine::make(
        layout, nullptr,
        [&](std::span<const AudioBlock> blocks) {
            if (blocks.size() == 2 && blocks[0].samples != nullptr) {
                if (!silent(blocks[0].samples) && !silent(blocks[1].samples)) {
                    const double i = numberOf(blocks[0].samples, static_cast<double>(microphoneHanded - microphoneSilentFrames));
                    const double j = numberOf(blocks[1].samples, i - handed.value_or(0) * rate);
                    handed = (i - j) / rate;
                }
                for (int frame = 0; frame < blocks[0].frames; ++frame) {
                    microphoneSilentFrames += silent(blocks[0].samples + 2 * frame) ? 1 : 0;
                }
                microphoneHanded += static_cast<std::uint64_t>(blocks[0].frames);
            }
            if (blocks.size() == 2) tap.take(blocks[1].samples, blocks[1].frames);
        },
        [&] { return now; });
    timeLine->setMonitorIsContent(true);

    // The estimates beside it, kept the same way as the time line keeps them.
    std::map<std::uint64_t, StreamClock> clocks;
    std::map<std::uint64_t, std::uint64_t> counts;
    std::vector<std::uint64_t> waiting;
    std::map<std::uint64_t, double> round;
    bool failed = false;
    std::map<std::uint64_t, double> firstReading;
    std::optional<double> base;
    std::uint64_t other = 0;

    std::printf("%9s %8s %8s %8s %8s %8s %8s\n", "t", "handed", "placed", "arrival", "reading", "mic", "other");
    CaptureTimeLine::Silence silence;
    for (const TraceLine& line : captures[chosen].lines) {
        if (timeLine->microphoneSilence().frames != silence.frames) {
            std::printf("%9.2f   microphone: %.1f ms of silence put in\n", now - firstTime.value_or(now),
                        static_cast<double>(timeLine->microphoneSilence().frames - silence.frames) * 1000 / rate);
            silence = timeLine->microphoneSilence();
        }
        if (line.kind == 'a') {
            const std::uint64_t key = line.key;
            const double arrival = line.time;
            const std::size_t frames = line.frames;
            now = arrival;
            if (!firstTime) firstTime = arrival;
            if (!clocks.contains(key)) {
                clocks.emplace(key, StreamClock(rate));
                if (key != mic) {
                    timeLine->addStream(key);
                    other = key;
                }
            }
            clocks.at(key).arrived(frames, arrival);
            const auto samples = numbered(counts[key], frames);
            counts[key] += frames;
            if (key == mic) {
                timeLine->microphoneArrived(samples.data(), frames, arrival);
            } else {
                timeLine->streamArrived(key, samples.data(), frames, arrival);
            }
        } else if (line.kind == 'q') {
            now = line.time;
            waiting = line.keys;
            round.clear();
            failed = false;
            if (!arrivalsOnly) timeLine->serverTimingAsked(waiting);
        } else if (line.kind == 'r') {
            now = line.time;
            const std::uint64_t key = line.key;
            const std::optional<ServerTiming> timing = line.timing;
            if (!arrivalsOnly) timeLine->serverTimingArrived(key, timing);
            const auto it = std::find(waiting.begin(), waiting.end(), key);
            if (it == waiting.end()) continue;
            waiting.erase(it);
            if (!timing) {
                failed = true;
            } else if (clocks.contains(key) && clocks.at(key).known()) {
                round[key] = clocks.at(key).serverStartOf(*timing);
            }
            if (!waiting.empty()) continue;
            if (failed) continue;
            std::vector<StreamClock*> taken;
            for (const auto& [k, start] : round) {
                clocks.at(k).addServerStart(start);
                taken.push_back(&clocks.at(k));
            }
            if (std::getenv("REPLAY_STEPS") != nullptr && clocks.contains(mic) && clocks.contains(other)) {
                std::printf("  steps: microphone %.1f (arrivals %.1f), other %.1f (arrivals %.1f)\n",
                            clocks.at(mic).serverStep() * 1000, clocks.at(mic).arrivalStep() * 1000,
                            clocks.at(other).serverStep() * 1000, clocks.at(other).arrivalStep() * 1000);
            }
            CaptureTimeLine::followSteps(taken);
            if (!clocks.contains(mic) || !clocks.contains(other)) continue;
            const StreamClock& m = clocks.at(mic);
            const StreamClock& o = clocks.at(other);
            if (!m.timed() || !o.timed()) continue;
            const double placed = o.serverTimeOf(0) - m.serverTimeOf(0);
            if (!base) base = placed;
            const double arrival = o.timeOf(0) - m.timeOf(0);
            const double reading =
                round.contains(mic) && round.contains(other) ? round.at(other) - round.at(mic) : NAN;
            for (const auto& [k, start] : round) {
                if (!firstReading.contains(k)) firstReading[k] = start;
            }
            const auto own = [&](std::uint64_t k) {
                return round.contains(k) ? (round.at(k) - firstReading.at(k)) * 1000 : NAN;
            };
            std::printf("%9.2f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", now - *firstTime,
                        handed ? (*handed - *base) * 1000 : NAN, (placed - *base) * 1000, (arrival - *base) * 1000,
                        (reading - *base) * 1000, own(mic), own(other));
        }
    }
    timeLine->finish();
    silence = timeLine->microphoneSilence();
    const auto seconds = [](double frames) { return frames / rate; };
    std::printf("microphone: silence put in %llu times, %.3f s (handed over as silence: %.3f s)\n",
                static_cast<unsigned long long>(silence.stretches), seconds(static_cast<double>(silence.frames)),
                seconds(static_cast<double>(microphoneSilentFrames)));
    std::printf("computer's sound: cut %llu times, %.3f s; jumped back %llu times, %.3f s; silence once begun %.3f s; "
                "moved against the time line by %.1f ms from its first block to its last\n",
                static_cast<unsigned long long>(tap.cuts), seconds(tap.cutFrames), static_cast<unsigned long long>(tap.backs),
                seconds(tap.backFrames), seconds(static_cast<double>(tap.silentFrames)),
                tap.offset ? seconds(*tap.offset - *tap.firstOffset) * 1000 : 0.0);
    return 0;
}
