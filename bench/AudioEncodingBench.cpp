// Encoding speed: the same ten minutes of 48 kHz mono PCM through our encoder (AAC-LC 96 kbit/s
// with our ADTS framing) and through `ffmpeg -c:a aac -b:a 96k -f adts`, side by side.
// Prints both times and the ratio (goal: ours at least as fast as the ffmpeg command). Each side
// runs three times, alternating, and its best run counts, so a busy machine disturbs less.
//
//   build/bench/AudioEncodingBench [seconds of audio, default 600]

#include "Platform/Capture/ADTSAACEncoder.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kavrel;

namespace {

std::vector<float> makeSpeechLikeSignal(std::size_t samples) {
    // Two tones with a slow swell and a little noise: not silence, so the encoder does real work.
    std::vector<float> pcm(samples);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
        const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.3 * t);
        pcm[i] = static_cast<float>(swell * (0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                             0.2 * std::sin(2 * std::numbers::pi * 1375 * t)) +
                                    noise);
    }
    return pcm;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const auto samples = static_cast<std::size_t>(audioSeconds * 48000);
    const auto pcm = makeSpeechLikeSignal(samples);

    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto pcmPath = folder / "input.f32";
    const auto ffmpegOut = folder / "ffmpeg.aac";
    {
        std::ofstream out(pcmPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * sizeof(float)));
    }

    const std::string command = "ffmpeg -v error -y -f f32le -ar 48000 -ac 1 -i '" + pcmPath.string() +
                                "' -c:a aac -b:a 96k -f adts '" + ffmpegOut.string() + "'";
    double ours = 1e9;
    double theirs = 1e9;
    std::size_t ourBytes = 0;
    int status = 0;
    for (int round = 0; round < 3 && status == 0; ++round) {
        // Ours, in 20 ms buffers as the capture delivers them.
        ourBytes = 0;
        const auto ourStart = std::chrono::steady_clock::now();
        {
            auto encoder = ADTSAACEncoder::make();
            if (!encoder) {
                std::fprintf(stderr, "no AAC encoder\n");
                return 1;
            }
            encoder->onEncodedData = [&](std::vector<std::uint8_t> bytes) { ourBytes += bytes.size(); };
            for (std::size_t offset = 0; offset < samples; offset += 960) {
                encoder->encode(std::span<const float>(pcm).subspan(offset, std::min<std::size_t>(960, samples - offset)));
            }
            encoder->flush();
        }
        ours = std::min(ours, seconds(std::chrono::steady_clock::now() - ourStart));

        // The ffmpeg command over the same PCM (from the page cache: the file was just written).
        const auto ffmpegStart = std::chrono::steady_clock::now();
        status = std::system(command.c_str());
        theirs = std::min(theirs, seconds(std::chrono::steady_clock::now() - ffmpegStart));
    }
    const auto ffmpegBytes = status == 0 ? std::filesystem::file_size(ffmpegOut) : 0;
    std::filesystem::remove_all(folder);
    if (status != 0) {
        std::fprintf(stderr, "the ffmpeg command failed (%d)\n", status);
        return 1;
    }

    std::printf("audio: %.0f s of 48 kHz mono PCM\n", audioSeconds);
    std::printf("ours:   %.3f s (%zu bytes, %.0fx real time)\n", ours, ourBytes, audioSeconds / ours);
    std::printf("ffmpeg: %.3f s (%ju bytes, %.0fx real time)\n", theirs, static_cast<std::uintmax_t>(ffmpegBytes),
                audioSeconds / theirs);
    std::printf("ratio ffmpeg/ours: %.2f (goal: at least 1.00)\n", theirs / ours);
    return 0;
}
