// Encoding cost and quality on speech: the same minutes of 48 kHz mono speech (espeak-ng, Dutch
// and English) through our encoder with each of its two coders (AAC-LC 96 kbit/s with our ADTS
// framing) and through `ffmpeg -c:a aac -b:a 96k -f adts`, side by side. CPU seconds come from
// the kernel's accounting; each side runs three times, alternating, and its best run counts.
//
// Quality: each coder's stream is decoded and compared with the source: the signal-to-noise
// ratio (whole signal and per 20 ms segment of speech) and the log-spectral distance in the
// speech band (100 Hz to 8 kHz), frame by frame where there is speech. Lower distance and higher
// ratios are closer to the source.
//
//   build/bench/AudioEncodingBench [seconds of audio, default 600]

#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "bench/ProcessUsage.hpp"
#include "bench/SpeechSource.hpp"
#include "tests/support/AudioAnalysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

using namespace kavrel;

namespace {

struct Encoded {
    double cpuSeconds = 1e9;
    std::vector<std::uint8_t> bytes;
};

/// In 20 ms buffers, as the capture delivers them.
void encodeOnce(ADTSAACEncoder::Coder coder, const std::vector<float>& pcm, Encoded& result) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pcm.size() / 3);
    const auto before = bench::selfUsage();
    auto encoder = ADTSAACEncoder::make(coder);
    if (!encoder) {
        return;
    }
    encoder->onEncodedData = [&](std::vector<std::uint8_t> out) { bytes.insert(bytes.end(), out.begin(), out.end()); };
    for (std::size_t offset = 0; offset < pcm.size(); offset += 960) {
        encoder->encode(std::span<const float>(pcm).subspan(offset, std::min<std::size_t>(960, pcm.size() - offset)));
    }
    encoder->flush();
    const double cpu = (bench::selfUsage() - before).cpuSeconds;
    if (cpu < result.cpuSeconds) {
        result.cpuSeconds = cpu;
    }
    result.bytes = std::move(bytes);
}

/// The decoder's output starts with the encoder's delay: the shift that lines it up best.
std::size_t delayOf(const std::vector<float>& source, const std::vector<float>& decoded) {
    const std::size_t window = std::min<std::size_t>(source.size(), 48000 * 5);
    std::size_t best = 0;
    double bestScore = -1e300;
    for (std::size_t lag = 0; lag <= 4096 && lag + window <= decoded.size(); ++lag) {
        double score = 0;
        for (std::size_t i = 0; i < window; i += 4) {
            score += static_cast<double>(source[i]) * decoded[i + lag];
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

struct Quality {
    double snr = 0;            // dB, whole signal
    double segmentalSnr = 0;   // dB, mean over 20 ms segments with speech
    double spectralDistance = 0;  // dB, speech band, mean over frames with speech
};

Quality compare(const std::vector<float>& source, const std::vector<float>& decoded) {
    Quality quality;
    const std::size_t lag = delayOf(source, decoded);
    const std::size_t length = std::min(source.size(), decoded.size() - lag);
    const auto at = [&](std::size_t i) { return static_cast<double>(decoded[i + lag]); };

    double signal = 0;
    double noise = 0;
    double segmentSum = 0;
    int segments = 0;
    for (std::size_t start = 0; start + 960 <= length; start += 960) {
        double s = 0;
        double n = 0;
        for (std::size_t i = start; i < start + 960; ++i) {
            s += static_cast<double>(source[i]) * source[i];
            n += (source[i] - at(i)) * (source[i] - at(i));
        }
        signal += s;
        noise += n;
        if (s / 960 > 1e-5) {  // speech, not the pause between sentences
            segmentSum += std::clamp(10 * std::log10(s / std::max(n, 1e-20)), -10.0, 35.0);
            ++segments;
        }
    }
    quality.snr = 10 * std::log10(signal / std::max(noise, 1e-20));
    quality.segmentalSnr = segments > 0 ? segmentSum / segments : 0;

    constexpr int size = 1024;
    AVTXContext* tx = nullptr;
    av_tx_fn transform = nullptr;
    float scale = 1.0f;
    if (av_tx_init(&tx, &transform, AV_TX_FLOAT_RDFT, 0, size, &scale, 0) < 0) {
        return quality;
    }
    auto* input = static_cast<float*>(av_malloc(sizeof(float) * (size + 2)));
    auto* output = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * (size / 2 + 1)));
    std::vector<double> window(size);
    for (int i = 0; i < size; ++i) {
        window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / size);
    }
    const auto spectrum = [&](auto sample, std::size_t start, std::vector<double>& power) {
        for (int i = 0; i < size; ++i) {
            input[i] = static_cast<float>(sample(start + static_cast<std::size_t>(i)) * window[static_cast<std::size_t>(i)]);
        }
        transform(tx, output, input, sizeof(float));
        for (int k = 0; k <= size / 2; ++k) {
            power[static_cast<std::size_t>(k)] = static_cast<double>(output[k].re) * output[k].re +
                                                 static_cast<double>(output[k].im) * output[k].im;
        }
    };
    const int low = static_cast<int>(100.0 * size / 48000) + 1;
    const int high = static_cast<int>(8000.0 * size / 48000);
    std::vector<double> reference(size / 2 + 1);
    std::vector<double> coded(size / 2 + 1);
    double distanceSum = 0;
    int frames = 0;
    for (std::size_t start = 0; start + size <= length; start += size / 2) {
        spectrum([&](std::size_t i) { return static_cast<double>(source[i]); }, start, reference);
        const double energy = std::accumulate(reference.begin() + low, reference.begin() + high, 0.0);
        if (energy < 1e-2) {
            continue;  // a pause
        }
        spectrum(at, start, coded);
        double sum = 0;
        for (int k = low; k < high; ++k) {
            const double difference = 10 * std::log10((reference[static_cast<std::size_t>(k)] + 1e-9) /
                                                      (coded[static_cast<std::size_t>(k)] + 1e-9));
            sum += difference * difference;
        }
        distanceSum += std::sqrt(sum / (high - low));
        ++frames;
    }
    quality.spectralDistance = frames > 0 ? distanceSum / frames : 0;
    av_free(input);
    av_free(output);
    av_tx_uninit(&tx);
    return quality;
}

}  // namespace

int main(int argc, char** argv) {
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    auto pcm = bench::speech(audioSeconds / 2, "nl", bench::dutchSpeech);
    const auto english = bench::speech(audioSeconds - audioSeconds / 2, "en", bench::englishSpeech);
    if (pcm.empty() || english.empty()) {
        std::fprintf(stderr, "no speech: espeak-ng and ffmpeg are needed (scripts/setup.sh installs them)\n");
        return 1;
    }
    pcm.insert(pcm.end(), english.begin(), english.end());

    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto pcmPath = folder / "input.f32";
    const auto ffmpegOut = folder / "ffmpeg.aac";
    {
        std::ofstream out(pcmPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * sizeof(float)));
    }

    Encoded twoLoop;
    Encoded fast;
    double ffmpegCpu = 1e9;
    int status = 0;
    for (int round = 0; round < 3 && status == 0; ++round) {
        encodeOnce(ADTSAACEncoder::Coder::twoLoop, pcm, twoLoop);
        encodeOnce(ADTSAACEncoder::Coder::fast, pcm, fast);
        // The ffmpeg command over the same PCM (from the page cache: the file was just written).
        bench::ChildProcess ffmpeg({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "1", "-i",
                                    pcmPath.string(), "-c:a", "aac", "-b:a", "96k", "-f", "adts", ffmpegOut.string()});
        bench::Usage usage;
        status = ffmpeg.finish(usage);
        ffmpegCpu = std::min(ffmpegCpu, usage.cpuSeconds);
    }
    const auto ffmpegBytes = status == 0 ? std::filesystem::file_size(ffmpegOut) : 0;
    std::filesystem::remove_all(folder);
    if (status != 0 || twoLoop.bytes.empty() || fast.bytes.empty()) {
        std::fprintf(stderr, "encoding failed (ffmpeg status %d)\n", status);
        return 1;
    }

    std::printf("audio: %.0f s of speech (espeak-ng, Dutch then English), 48 kHz mono\n", audioSeconds);
    const auto row = [&](const char* name, double cpu, std::size_t bytes) {
        std::printf("%-22s cpu %7.3f s = %.3f s per minute of audio, %zu bytes (%.1f kbit/s)\n", name, cpu,
                    cpu / (audioSeconds / 60), bytes, bytes * 8.0 / audioSeconds / 1000);
    };
    row("ours, twoloop coder:", twoLoop.cpuSeconds, twoLoop.bytes.size());
    row("ours, fast coder:", fast.cpuSeconds, fast.bytes.size());
    row("ffmpeg -c:a aac:", ffmpegCpu, static_cast<std::size_t>(ffmpegBytes));
    std::printf("ratio ours/ffmpeg: twoloop %.2f, fast %.2f (CPU; below 1 is cheaper than ffmpeg)\n",
                twoLoop.cpuSeconds / ffmpegCpu, fast.cpuSeconds / ffmpegCpu);
    std::printf("our default coder: %s\n",
                ADTSAACEncoder::defaultCoder == ADTSAACEncoder::Coder::fast ? "fast" : "twoloop");

    std::printf("quality against the source (higher SNR, lower spectral distance is closer):\n");
    for (const auto& [name, encoded] : {std::pair{"twoloop", &twoLoop}, std::pair{"fast", &fast}}) {
        const auto decoded = audiotest::decodeADTS(encoded->bytes);
        if (!decoded.problem.empty()) {
            std::printf("  %-8s undecodable: %s\n", name, decoded.problem.c_str());
            continue;
        }
        const Quality quality = compare(pcm, decoded.samples);
        std::printf("  %-8s SNR %5.2f dB, segmental SNR %5.2f dB, log-spectral distance 100 Hz-8 kHz %5.2f dB\n", name,
                    quality.snr, quality.segmentalSnr, quality.spectralDistance);
    }
    return 0;
}
