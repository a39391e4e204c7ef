#pragma once

// Speech for the benchmarks: sentences spoken by espeak-ng, brought to 48 kHz mono by ffmpeg and
// repeated to the length asked for. Pure tones flatter an AAC encoder; speech is what it records.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavrel::bench {

inline constexpr const char* dutchSpeech =
    "Goedemorgen allemaal, fijn dat jullie er zijn. We bespreken vandaag de planning voor het volgende kwartaal. "
    "Eerst de cijfers van de afgelopen maand, daarna de vragen van het team over de nieuwe werkwijze. "
    "Heeft iemand nog iets toe te voegen aan de agenda voordat we beginnen?";
inline constexpr const char* englishSpeech =
    "Thanks for joining the call. I can hear you fine, but the slides are not showing on my side yet. "
    "Could you share your screen again? While we wait, let me summarise where we ended last week: "
    "the budget is approved, the launch moves to the second of June, and support needs two more people.";

/// `seconds` of 48 kHz mono float speech in `voice` ("nl", "en"), at about `peak` at its loudest.
/// Empty when espeak-ng or ffmpeg is missing.
inline std::vector<float> speech(double seconds, const std::string& voice, const std::string& text, float peak = 0.5f) {
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-speech-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto wav = folder / (voice + ".wav");
    const auto raw = folder / (voice + ".f32");
    const std::string speak = "espeak-ng -v " + voice + " -s 165 -w '" + wav.string() + "' \"" + text + "\"";
    const std::string convert = "ffmpeg -v error -y -i '" + wav.string() + "' -ar 48000 -ac 1 -f f32le '" + raw.string() + "'";
    std::vector<float> spoken;
    if (std::system(speak.c_str()) == 0 && std::system(convert.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        spoken.resize(std::filesystem::file_size(raw) / sizeof(float));
        in.read(reinterpret_cast<char*>(spoken.data()), static_cast<std::streamsize>(spoken.size() * sizeof(float)));
    }
    std::filesystem::remove_all(folder);
    if (spoken.empty()) {
        return {};
    }
    float loudest = 0;
    for (const float sample : spoken) {
        loudest = std::max(loudest, std::abs(sample));
    }
    const float gain = loudest > 0 ? peak / loudest : 1.0f;
    // A short pause between repeats, as between two turns in a conversation.
    spoken.resize(spoken.size() + 48000 / 2, 0.0f);
    std::vector<float> result(static_cast<std::size_t>(seconds * 48000));
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = spoken[i % spoken.size()] * gain;
    }
    return result;
}

}  // namespace kavrel::bench
