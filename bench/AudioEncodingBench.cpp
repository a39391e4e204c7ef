// Encoding cost and quality of our encoder's two coders (AAC-LC 96 kbit/s with our ADTS framing)
// on what a meeting recorder hears, each against the same source: speech alone (espeak-ng,
// Dutch and English); speech over a room's noise floor (pink noise at -35, -45 and -55 dBFS);
// a second voice from the computer's sound talking over the first, with room noise; and music.
// The clean speech also goes through `ffmpeg -c:a aac -b:a 96k -f adts` for the cost. CPU
// seconds come from the kernel's accounting; each coder runs three times, alternating, and its
// best run counts.
//
// Quality: each stream is decoded and compared with its source: the signal-to-noise ratio
// (whole signal, and the mean over 20 ms segments that carry sound: segmental SNR) and the
// log-spectral distance in the speech band (100 Hz to 8 kHz), frame by frame. Higher ratios and
// lower distance are closer to the source.
//
//   build/bench/AudioEncodingBench [seconds of audio per material, default 120]

#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "bench/BenchArguments.hpp"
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
#include <random>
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

/// Pink noise (Paul Kellet's filter over white noise) at `dbfs` RMS, the same every run.
std::vector<float> pinkNoise(std::size_t samples, double dbfs, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    std::vector<double> noise(samples);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    double power = 0;
    for (auto& sample : noise) {
        const double w = white(random);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        sample = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        power += sample * sample;
    }
    const double gain = std::pow(10.0, dbfs / 20) / std::sqrt(power / static_cast<double>(samples));
    std::vector<float> result(samples);
    for (std::size_t i = 0; i < samples; ++i) result[i] = static_cast<float>(noise[i] * gain);
    return result;
}

/// `a` plus `b` times `gain`, as long as `a`.
std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b, float gain = 1.0f) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i] * gain;
    return a;
}

/// Music as a meeting hears it from a shared video: a chord progression on a plucked,
/// harmonic-rich instrument, a bass line, a melody in eighth notes, and a kick and a hi-hat.
std::vector<float> music(double seconds) {
    const std::size_t samples = static_cast<std::size_t>(seconds * 48000);
    std::vector<double> out(samples, 0.0);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    const auto pluck = [&](double start, double frequency, double amplitude, double decay, int harmonics) {
        const auto first = static_cast<std::size_t>(start * 48000);
        const auto length = static_cast<std::size_t>(std::min(4.0 / decay, 3.0) * 48000);
        for (std::size_t i = 0; i < length && first + i < samples; ++i) {
            const double t = static_cast<double>(i) / 48000;
            double value = 0;
            for (int h = 1; h <= harmonics; ++h) {
                if (frequency * h > 20000) break;
                value += std::sin(2 * std::numbers::pi * frequency * h * t) / h * std::exp(-decay * h * 0.3 * t);
            }
            out[first + i] += amplitude * value * std::exp(-decay * t) * std::min(1.0, t * 500);
        }
    };
    const auto note = [](int semitone) { return 440.0 * std::pow(2.0, (semitone - 9) / 12.0); };  // 0 = C4
    const int chords[4][3] = {{0, 4, 7}, {-3, 0, 4}, {-7, -3, 0}, {-5, -1, 2}};  // C, Am, F, G
    const int melody[16] = {7, 9, 12, 9, 7, 4, 2, 4, 5, 4, 2, 0, 2, 4, 7, 4};
    const double beat = 0.5;  // 120 beats a minute
    for (double bar = 0; bar * 4 * beat < seconds; ++bar) {
        const auto& chord = chords[static_cast<int>(bar) % 4];
        const double t0 = bar * 4 * beat;
        for (int b = 0; b < 4; ++b) {
            for (const int semitone : chord) pluck(t0 + b * beat, note(semitone), 0.05, 3.0, 12);
            pluck(t0 + b * beat, note(chord[0] - 24), 0.12, 2.0, 6);
            // Kick on every beat, hi-hat between.
            const auto kick = static_cast<std::size_t>((t0 + b * beat) * 48000);
            for (std::size_t i = 0; i < 9600 && kick + i < samples; ++i) {
                const double t = static_cast<double>(i) / 48000;
                out[kick + i] += 0.25 * std::sin(2 * std::numbers::pi * (50 + 100 * std::exp(-30 * t)) * t) * std::exp(-12 * t);
            }
            const auto hat = static_cast<std::size_t>((t0 + (b + 0.5) * beat) * 48000);
            double previous = 0;
            for (std::size_t i = 0; i < 2400 && hat + i < samples; ++i) {
                const double w = white(random);
                out[hat + i] += 0.06 * (w - previous) * std::exp(-60.0 * static_cast<double>(i) / 48000);
                previous = w;
            }
        }
        for (int step = 0; step < 8; ++step) {
            pluck(t0 + step * beat / 2, note(melody[(static_cast<int>(bar) * 8 + step) % 16] + 12), 0.08, 4.0, 8);
        }
    }
    double loudest = 0;
    for (const double sample : out) loudest = std::max(loudest, std::abs(sample));
    std::vector<float> result(samples);
    for (std::size_t i = 0; i < samples; ++i) result[i] = static_cast<float>(out[i] * 0.5 / loudest);
    return result;
}

struct Material {
    std::string name;
    std::vector<float> pcm;
};

constexpr const char* usage =
    "usage: AudioEncodingBench [seconds]\n"
    "\n"
    "Encodes <seconds> (default 120, 2 to 3600) of each material (speech, speech over room noise at\n"
    "-35, -45 and -55 dBFS, two voices over room noise, music) with both of the encoder's AAC coders,\n"
    "three times each, and the clean speech with ffmpeg's AAC encoder for the cost. Prints each\n"
    "coder's CPU seconds per minute of audio (best run), bit rate, and its closeness to the source\n"
    "after decoding: SNR, segmental SNR and log-spectral distance. No fixed goal: ffmpeg's cost and\n"
    "the other coder are the yardstick for the default coder. Needs espeak-ng and ffmpeg.\n";

}  // namespace

int main(int argc, char** argv) {
    const double audioSeconds = bench::BenchArguments(argc, argv, usage).onlySeconds(120.0, 2.0, 3600.0);
    auto dutch = bench::speech(audioSeconds / 2, "nl", bench::dutchSpeech);
    const auto english = bench::speech(audioSeconds - audioSeconds / 2, "en", bench::englishSpeech);
    const auto otherVoice = bench::speech(audioSeconds, "en", bench::englishSpeech, 0.35f);
    if (dutch.empty() || english.empty() || otherVoice.empty()) {
        std::fprintf(stderr, "no speech: espeak-ng and ffmpeg are needed (scripts/setup.sh installs them)\n");
        return 1;
    }
    std::vector<float> speech = dutch;
    speech.insert(speech.end(), english.begin(), english.end());
    const std::size_t samples = speech.size();
    // The far side of the call starts a little later, so the two voices overlap and alternate.
    std::vector<float> farSide(samples, 0.0f);
    std::copy(otherVoice.begin(), otherVoice.end() - std::min<std::size_t>(otherVoice.size(), 48000 * 3 / 2),
              farSide.begin() + std::min<std::size_t>(samples, 48000 * 3 / 2));

    std::vector<Material> materials;
    materials.push_back({"clean speech", speech});
    for (const double floor : {-35.0, -45.0, -55.0}) {
        char name[64];
        std::snprintf(name, sizeof name, "speech, room %.0f dBFS", floor);
        materials.push_back({name, mixed(speech, pinkNoise(samples, floor, 3))});
    }
    materials.push_back({"two voices, room -45", mixed(mixed(speech, farSide), pinkNoise(samples, -45, 5))});
    materials.push_back({"music", music(audioSeconds)});

    // The ffmpeg command over the clean speech, for the cost.
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto pcmPath = folder / "input.f32";
    const auto ffmpegOut = folder / "ffmpeg.aac";
    {
        std::ofstream out(pcmPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(speech.data()), static_cast<std::streamsize>(speech.size() * sizeof(float)));
    }
    double ffmpegCpu = 1e9;
    int status = 0;
    for (int round = 0; round < 3 && status == 0; ++round) {
        bench::ChildProcess ffmpeg({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "1", "-i",
                                    pcmPath.string(), "-c:a", "aac", "-b:a", "96k", "-f", "adts", ffmpegOut.string()});
        bench::Usage usage;
        status = ffmpeg.finish(usage);
        ffmpegCpu = std::min(ffmpegCpu, usage.cpuSeconds);
    }
    std::filesystem::remove_all(folder);

    std::printf("%.0f s of 48 kHz mono per material; our default coder: %s\n", audioSeconds,
                ADTSAACEncoder::defaultCoder == ADTSAACEncoder::Coder::fast ? "fast" : "twoloop");
    if (status == 0) {
        std::printf("ffmpeg -c:a aac on the clean speech: cpu %.3f s per minute of audio\n", ffmpegCpu / (audioSeconds / 60));
    } else {
        std::fprintf(stderr, "ffmpeg -c:a aac failed (status %d): no cost to compare with\n", status);
    }
    std::printf("%-24s %-8s %12s %9s %9s %10s %9s\n", "material", "coder", "cpu s/min", "kbit/s", "SNR dB", "segSNR dB",
                "LSD dB");
    for (const auto& material : materials) {
        Encoded twoLoop;
        Encoded fast;
        for (int round = 0; round < 3; ++round) {
            encodeOnce(ADTSAACEncoder::Coder::twoLoop, material.pcm, twoLoop);
            encodeOnce(ADTSAACEncoder::Coder::fast, material.pcm, fast);
        }
        const double minutes = static_cast<double>(material.pcm.size()) / 48000 / 60;
        for (const auto& [name, encoded] : {std::pair{"twoloop", &twoLoop}, std::pair{"fast", &fast}}) {
            const auto decoded = audiotest::decodeADTS(encoded->bytes);
            if (encoded->bytes.empty() || !decoded.problem.empty()) {
                std::printf("%-24s %-8s undecodable: %s\n", material.name.c_str(), name, decoded.problem.c_str());
                continue;
            }
            const Quality quality = compare(material.pcm, decoded.samples);
            std::printf("%-24s %-8s %12.3f %9.1f %9.2f %10.2f %9.2f\n", material.name.c_str(), name,
                        encoded->cpuSeconds / minutes, encoded->bytes.size() * 8.0 / (minutes * 60) / 1000, quality.snr,
                        quality.segmentalSnr, quality.spectralDistance);
        }
    }
    return status == 0 ? 0 : 1;
}
