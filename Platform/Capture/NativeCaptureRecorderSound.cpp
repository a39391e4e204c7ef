// The recorder's sound path: levels, silence, mixing, encoding and the chunk cut.
#include "Platform/Capture/NativeCaptureRecorder.hpp"

#include "Platform/Capture/AudioLevel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavrel {

namespace {
// Turns captured blocks into levels, encoded sound and chunks. Microphone blocks set the pace:
// each is measured, gets the waiting system samples mixed in from systemRing_ and goes to the
// encoder, whose output comes back through appendEncodedData and is cut into chunks for the
// uploader. System blocks only fill the ring and update their level. Shared state is guarded by
// lock_, which is let go before encoding, reporting or uploading. Blocks whose generation no
// longer matches are dropped, so a late delivery from an old capture cannot end up in the new
// one's sound.
constexpr const char* silentCode = "SILENT_AUDIO_DETECTED";
constexpr const char* silentMessage = "Geen geluid gedetecteerd (~10 sec). Controleer je microfoon.";
}  // namespace

// The buffer is encoded without conversion, so it must already have the encoder's rate and
// channel, and the mix changes it in place.
void NativeCaptureRecorder::handleAggregateMicBuffer(std::span<float> buffer, std::uint64_t generation) {
    std::size_t owedSilence = 0;
    {
        std::lock_guard guard(lock_);
        if (userPaused_ || !recordingActive_ || generation != microphoneGeneration_) {
            return;
        }
        // Taking the debt and setting it to zero in one locked step makes exactly one block pay
        // it: with 4800 frames owed, this block encodes 4800 frames of silence and the next one
        // none.
        owedSilence = std::exchange(owedSilenceFrames_, 0);
        // The health check is fed this count, so it rises on arrival, whether or not the sound can
        // be encoded later.
        framesTakenIn_ += static_cast<std::int64_t>(buffer.size());
    }
    // A restart's time goes before this capture's first sound.
    encodeSilence(owedSilence);
    measureMicrophone(AudioLevel::rms(buffer));
    mixAndEncode(buffer);
}

void NativeCaptureRecorder::handleAggregateSystemBuffer(std::span<const float> buffer, std::uint64_t generation) {
    if (buffer.empty()) {
        return;
    }
    appendSystemSamples(buffer, AudioLevel::rms(buffer), generation);
}

// The last arguments choose the treatment: rate 0 only measures, a positive rate with a converter
// resamples, and a positive rate without one encodes the mono mix as it is.
void NativeCaptureRecorder::handleMicBuffer(const AudioBlock& block, MonoResampler* converter, int sampleRate,
                                            std::uint64_t generation) {
    std::size_t owedSilence = 0;
    {
        std::lock_guard guard(lock_);
        if (userPaused_ || !recordingActive_ || generation != microphoneGeneration_) {
            return;
        }
        owedSilence = std::exchange(owedSilenceFrames_, 0);
        // A negative frame count adds nothing instead of lowering the total.
        framesTakenIn_ += std::max(block.frames, 0);
    }
    // A restart's time goes before this capture's first sound.
    encodeSilence(owedSilence);
    if (block.frames < 1) {
        measureMicrophone(0.0);
        return;
    }
    // Without samples the microphone is missing for this stretch: silence in its place, so that
    // the computer's sound goes on.
    const bool recorded = block.samples != nullptr;
    if (const auto change = fallbackMicrophonePresence_.observe(recorded, static_cast<std::size_t>(block.frames))) {
        reportMicrophoneMissing(*change);
    }
    // A channel count below one is taken as one, which keeps the division below away from zero.
    const int channels = std::max(block.channels, 1);
    const auto frames = static_cast<std::size_t>(block.frames);
    // Measured on the device's own sound (its first channel), before any conversion.
    double firstChannelPower = 0;
    std::vector<float> mono(frames, 0.0f);
    // Without samples the loop does not run and mono stays all zeros. For one stereo frame of 0.5
    // and 0.1, the level comes from 0.5 alone, while the encoded sample is their mean, 0.3.
    for (std::size_t i = 0; recorded && i < frames; ++i) {
        const double first = block.samples[i * static_cast<std::size_t>(channels)];
        firstChannelPower += first * first;
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += block.samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        }
        mono[i] = sum / static_cast<float>(channels);
    }
    measureMicrophone(std::sqrt(firstChannelPower / static_cast<double>(frames)));
    if (sampleRate <= 0) {
        return;
    }
    if (converter != nullptr) {
        std::vector<float> converted;
        // Returning before the mix leaves the system samples in the ring, where the next block
        // that yields output picks them up.
        if (!converter->convert(mono, converted) || converted.empty()) {
            return;
        }
        mixAndEncode(converted);
        return;
    }
    mixAndEncode(mono);
}

void NativeCaptureRecorder::measureMicrophone(double micRms) {
    double microphone = 0;
    double system = 0;
    bool silent = false;
    {
        std::lock_guard guard(lock_);
        micLevel_ = AudioLevel::fromRMS(micRms);
        microphone = micLevel_;
        system = systemLevel_;
        // Silence is judged on the raw microphone value together with the latest system level, not
        // on the microphone level that is shown.
        silent = silence_.observe(micRms, systemLevel_);
    }
    reportLevels(microphone, system);
    if (silent) {
        reportAudioError(silentCode, silentMessage);
    }
}

void NativeCaptureRecorder::mixAndEncode(std::span<float> buffer) {
    std::shared_ptr<ADTSAACEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        systemRing_.mixInto(buffer);
        // The copied pointer keeps this encoder alive while it encodes, even if a new capture
        // exchanges encoder_ meanwhile.
        encoder = encoder_;
    }
    if (encoder) {
        encoder->encode(buffer);
    }
}

void NativeCaptureRecorder::appendSystemSamples(std::span<const float> samples, double rms, std::uint64_t generation) {
    double microphone = 0;
    double system = 0;
    {
        std::lock_guard guard(lock_);
        if (generation != systemGeneration_) {
            return;  // from a capture that was let go
        }
        systemLevel_ = AudioLevel::fromRMS(rms);
        systemRing_.append(samples);
        microphone = micLevel_;
        system = systemLevel_;
    }
    reportLevels(microphone, system);
}

// Runs from the encoder's callback and takes lock_ itself, so whoever calls encode or flush must
// not hold that lock.
void NativeCaptureRecorder::appendEncodedData(const std::vector<std::uint8_t>& data) {
    std::optional<ChunkAccumulator::Chunk> chunk;
    {
        std::lock_guard guard(lock_);
        chunk = chunks_.append(data);
    }
    if (chunk) {
        emitChunk(std::move(chunk->data), chunk->sequence, false);
    }
}

// Must be called without lock_, which is taken at the end to tell the health check that a chunk
// came out. The uploader has the chunk before the handler hears of it.
void NativeCaptureRecorder::emitChunk(std::vector<std::uint8_t> data, std::int64_t sequence, bool isFinal) {
    const auto bytes = static_cast<std::int64_t>(data.size());
    uploader_->enqueue(data, sequence, isFinal, chunkSampleRate, chunkChannels);
    const auto handlers = currentHandlers();
    if (handlers->onAudioChunk) {
        handlers->onAudioChunk(AudioChunkEvent{sequence, bytes, isFinal, chunkSampleRate, chunkChannels});
    }
    std::lock_guard guard(lock_);
    health_.chunkEmitted();
}

}  // namespace kavrel
