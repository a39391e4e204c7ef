#pragma once

// The two voices of the time-line benchmark as a recording holds them: each a beep every beat
// over a quiet steady tone of its own pitch, found again in decoded sound (where its beeps lie,
// where its steady tone is absent), and the application's recording read back from its chunks.

#include "bench/BeepTimeLine.hpp"
#include "tests/PlatformIntegration/Audio/PulseTestSupport.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrel::bench {

static_assert(onsetWindow == static_cast<long>(audiotest::BeepPlayer::onsetWindow));

constexpr double beepSeconds = 0.05;
constexpr double beepAmplitude = 0.3;
constexpr double carrierAmplitude = 0.15;

/// One voice's sound: its beeps' pitch and the pitch of the steady tone under them. Whole
/// cycles per detector window (multiples of 200 Hz), so no pitch is heard in another's window.
struct Voice {
    const char* name;
    double beep;
    double carrier;
};
constexpr Voice microphoneVoice{"microphone", 1000, 400};
constexpr Voice computerVoice{"computer", 2000, 3000};

/// Why the benchmark cannot go on; thrown so the players, probes and modules are ended on the way.
struct BenchFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] inline void giveUp(const std::string& message) { throw BenchFailure(message); }

inline Track analyse(std::span<const float> samples, const Voice& voice) {
    constexpr auto window = static_cast<std::size_t>(onsetWindow);
    Track track;
    track.onsets = audiotest::BeepPlayer::onsets(samples, beepSeconds, voice.beep, beepAmplitude / 2);
    std::vector<bool> present;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        present.push_back(audiotest::toneAmplitude(samples.subspan(start, window), voice.carrier, rate) > carrierAmplitude / 3);
    }
    const auto first = std::find(present.begin(), present.end(), true);
    const auto last = std::find(present.rbegin(), present.rend(), true);
    if (first != present.end()) {
        const auto end = static_cast<std::size_t>(present.rend() - last);
        for (auto i = static_cast<std::size_t>(first - present.begin()); i < end;) {
            std::size_t j = i;
            while (j < end && !present[j]) ++j;
            // One quiet window is a beep's edge or the coder's; two or more are a silence.
            if (j - i >= 2) track.silences.push_back({i * window, (j - i) * window});
            i = j == i ? i + 1 : j;
        }
    }
    track.steps = beatSteps(track.onsets);
    return track;
}

/// The application's recording: every chunk it wrote under `data` (uploaded to the mock
/// backend's storage or still held to upload), in sequence, decoded.
inline std::vector<float> decodeRecording(const std::filesystem::path& data, std::size_t& chunkCount) {
    namespace fs = std::filesystem;
    std::map<long, fs::path> chunks;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".aac") continue;
        const std::string stem = entry.path().stem().string();
        if (stem.empty() || stem.find_first_not_of("0123456789") != std::string::npos) continue;
        chunks.emplace(std::stol(stem), entry.path());
    }
    if (chunks.empty()) giveUp("the application wrote no chunk under " + data.string());
    long expected = chunks.begin()->first;
    std::vector<std::uint8_t> stream;
    for (const auto& [sequence, file] : chunks) {
        if (sequence != expected) giveUp("chunk " + std::to_string(expected) + " is missing under " + data.string());
        ++expected;
        std::ifstream in(file, std::ios::binary);
        stream.insert(stream.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    chunkCount = chunks.size();
    auto decoded = audiotest::decodeADTS(stream);
    if (!decoded.problem.empty() || decoded.sampleRate != rate) {
        giveUp("the recording does not decode as 48 kHz AAC: " + decoded.problem);
    }
    return std::move(decoded.samples);
}

}  // namespace kavrel::bench
