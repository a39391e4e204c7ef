#pragma once

// Helpers for capture tests: check and decode an ADTS stream with libavcodec, and measure tones.
// Header-only, so that only the test programs that include it link libavcodec.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kavrel::audiotest {

struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;  // channel 0
    int frames = 0;              // ADTS frames read
    std::string problem;         // empty when the whole stream was valid
};

/// Walks the stream frame by frame (each must start with the AAC-LC 48 kHz mono header this
/// program writes and fit the stream) and decodes it.
inline DecodedAudio decodeADTS(std::span<const std::uint8_t> stream) {
    DecodedAudio result;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
        result.problem = "no AAC decoder";
        avcodec_free_context(&context);
        return result;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            result.sampleRate = frame->sample_rate;
            result.channels = frame->ch_layout.nb_channels;
            const auto* plane = reinterpret_cast<const float*>(frame->extended_data[0]);
            result.samples.insert(result.samples.end(), plane, plane + frame->nb_samples);
            av_frame_unref(frame);
        }
    };
    std::size_t offset = 0;
    while (offset < stream.size() && result.problem.empty()) {
        if (stream.size() - offset < 7) {
            result.problem = "truncated header at " + std::to_string(offset);
            break;
        }
        const std::uint8_t* header = stream.data() + offset;
        if (header[0] != 0xFF || header[1] != 0xF1 || header[2] != 0x4C || (header[3] & 0xFC) != 0x40 ||
            (header[5] & 0x1F) != 0x1F || header[6] != 0xFC) {
            result.problem = "bad header at " + std::to_string(offset);
            break;
        }
        const std::size_t length = ((header[3] & 0x03u) << 11) | (header[4] << 3) | (header[5] >> 5);
        if (length < 7 || offset + length > stream.size()) {
            result.problem = "bad frame length at " + std::to_string(offset);
            break;
        }
        av_new_packet(packet, static_cast<int>(length));
        std::copy_n(header, length, packet->data);
        if (avcodec_send_packet(context, packet) < 0) {
            result.problem = "decoder refused frame at " + std::to_string(offset);
        }
        av_packet_unref(packet);
        drain();
        offset += length;
        ++result.frames;
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return result;
}

/// The amplitude of the `frequency` component of `samples` (a full-scale sine gives about 1).
inline double toneAmplitude(std::span<const float> samples, double frequency, int sampleRate) {
    if (samples.empty()) {
        return 0;
    }
    const double omega = 2 * std::numbers::pi * frequency / sampleRate;
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(omega * static_cast<double>(i));
        im -= samples[i] * std::sin(omega * static_cast<double>(i));
    }
    return 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

/// The median of the tone's amplitude over 100 ms windows: the level the tone mostly has,
/// whatever a short gap (a busy machine starving a player) does to a few windows.
inline double typicalToneAmplitude(std::span<const float> samples, double frequency, int sampleRate) {
    const auto window = static_cast<std::size_t>(sampleRate / 10);
    std::vector<double> amplitudes;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        amplitudes.push_back(toneAmplitude(samples.subspan(start, window), frequency, sampleRate));
    }
    if (amplitudes.empty()) {
        return 0;
    }
    std::sort(amplitudes.begin(), amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

/// The samples of a raw file of 32-bit floats, as `parecord --raw --format=float32le` writes
/// them; none when it cannot be read.
inline std::vector<float> readRawFloats(const std::filesystem::path& file) {
    std::vector<float> samples;
    std::error_code error;
    const auto bytes = std::filesystem::file_size(file, error);
    if (error) return samples;
    samples.resize(bytes / sizeof(float));
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

/// `frames` samples of a sine of `frequency` Hz and `amplitude`, starting at sample `start`.
inline std::vector<float> sine(double frequency, double amplitude, int sampleRate, std::size_t frames,
                               std::size_t start = 0) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                                         static_cast<double>(start + i) / sampleRate));
    }
    return out;
}

}  // namespace kavrel::audiotest
