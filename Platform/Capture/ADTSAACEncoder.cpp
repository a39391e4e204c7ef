/*
 * Collects mono float samples into 1024-sample frames, has FFmpeg encode them to AAC and puts a
 * header before each packet. Samples pass through a FIFO into one reused frame, and packets gather
 * in a local buffer that goes to `onEncodedData` at most once per call. `encode` and `flush` share
 * the FIFO, frame, packet and timestamp under one lock, which is released before the callback
 * runs.
 */
#include "Platform/Capture/ADTSAACEncoder.hpp"

#include "Platform/Audio/FFmpegLibraries.hpp"

namespace kavrel {

std::unique_ptr<ADTSAACEncoder> ADTSAACEncoder::make(Coder coder) { return make(coder, FFmpegLibraries::shared()); }

std::unique_ptr<ADTSAACEncoder> ADTSAACEncoder::make(Coder coder, const FFmpegLibraries* libraries) {
    if (libraries == nullptr) {
        return nullptr;
    }
    const FFmpegLibraries& ffmpeg = *libraries;
    // The encoder's statistics and notes at close are noise in our log.
    if (ffmpeg.av_log_get_level() > AV_LOG_ERROR) {
        // The log level belongs to the whole process, so it is only made stricter here; a quieter
        // level set elsewhere stays.
        ffmpeg.av_log_set_level(AV_LOG_ERROR);
    }
    const AVCodec* codec = ffmpeg.avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) {
        return nullptr;
    }
    // From here on, each early return frees what was allocated so far through the destructor,
    // which copes with members still null.
    std::unique_ptr<ADTSAACEncoder> encoder(new ADTSAACEncoder(ffmpeg));
    encoder->context_ = ffmpeg.avcodec_alloc_context3(codec);
    if (encoder->context_ == nullptr) {
        return nullptr;
    }
    AVCodecContext* context = encoder->context_;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = sampleRate;
    ffmpeg.av_channel_layout_default(&context->ch_layout, 1);
    context->bit_rate = bitRate;
    context->profile = FF_PROFILE_AAC_LOW;
    context->time_base = AVRational{1, sampleRate};
    AVDictionary* options = nullptr;
    ffmpeg.av_dict_set(&options, "aac_coder", coder == Coder::fast ? "fast" : "twoloop", 0);
    const int opened = ffmpeg.avcodec_open2(context, codec, &options);
    ffmpeg.av_dict_free(&options);
    // The rest of the class cuts its input into `samplesPerPacket` pieces, so an encoder with
    // another frame size is turned down.
    if (opened < 0 || context->frame_size != samplesPerPacket) {
        return nullptr;
    }
    encoder->fifo_ = ffmpeg.av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4 * samplesPerPacket);
    encoder->frame_ = ffmpeg.av_frame_alloc();
    encoder->packet_ = ffmpeg.av_packet_alloc();
    if (encoder->fifo_ == nullptr || encoder->frame_ == nullptr || encoder->packet_ == nullptr) {
        return nullptr;
    }
    AVFrame* frame = encoder->frame_;
    frame->nb_samples = samplesPerPacket;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = sampleRate;
    if (ffmpeg.av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || ffmpeg.av_frame_get_buffer(frame, 0) < 0) {
        return nullptr;
    }
    return encoder;
}

ADTSAACEncoder::~ADTSAACEncoder() {
    ffmpeg_.av_packet_free(&packet_);
    ffmpeg_.av_frame_free(&frame_);
    if (fifo_ != nullptr) {
        ffmpeg_.av_audio_fifo_free(fifo_);
    }
    ffmpeg_.avcodec_free_context(&context_);
}

// The length counts the header too and is split into 2, 8 and 3 bits over bytes 3 to 5, counted
// from 0. A 300-byte payload gives 307: the top bits are 0 (0x40), 307 >> 3 is 0x26, and the low
// bits, 3, give 0x60 | 0x1F = 0x7F. Thirteen bits hold at most 8191.
std::array<std::uint8_t, 7> ADTSAACEncoder::adtsHeader(int payloadLength) {
    const int length = payloadLength + 7;
    return {0xFF,
            0xF1,
            0x4C,
            static_cast<std::uint8_t>(0x40 | ((length >> 11) & 0x03)),
            static_cast<std::uint8_t>((length >> 3) & 0xFF),
            static_cast<std::uint8_t>(((length & 0x07) << 5) | 0x1F),
            0xFC};
}

void ADTSAACEncoder::encode(std::span<const float> samples) {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard guard(lock_);
        if (flushed_ || samples.empty()) {
            return;
        }
        void* planes[] = {const_cast<float*>(samples.data())};
        if (ffmpeg_.av_audio_fifo_write(fifo_, planes, static_cast<int>(samples.size())) < static_cast<int>(samples.size())) {
            return;
        }
        // 2500 samples written to an empty FIFO make two frames and leave 452 for the next call.
        while (ffmpeg_.av_audio_fifo_size(fifo_) >= samplesPerPacket) {
            sendFrame(samplesPerPacket, out);
        }
    }
    if (!out.empty() && onEncodedData) {
        onEncodedData(std::move(out));
    }
}

void ADTSAACEncoder::flush() {
    std::vector<std::uint8_t> out;
    {
        std::lock_guard guard(lock_);
        if (flushed_) {
            return;
        }
        flushed_ = true;
        while (ffmpeg_.av_audio_fifo_size(fifo_) > 0) {
            sendFrame(std::min(ffmpeg_.av_audio_fifo_size(fifo_), samplesPerPacket), out);
        }
        // A null frame tells the encoder that its input has ended, so it gives out the packets it
        // still holds back.
        if (ffmpeg_.avcodec_send_frame(context_, nullptr) >= 0) {
            receivePackets(out);
        }
    }
    if (!out.empty() && onEncodedData) {
        onEncodedData(std::move(out));
    }
}

void ADTSAACEncoder::sendFrame(int samples, std::vector<std::uint8_t>& out) {
    // The encoder may still hold a reference to the frame's buffer from the last call, so it must
    // not be overwritten in place.
    if (ffmpeg_.av_frame_make_writable(frame_) < 0) {
        // The samples are taken out anyway, because the callers loop until the FIFO has run down.
        ffmpeg_.av_audio_fifo_drain(fifo_, samples);
        return;
    }
    frame_->nb_samples = samples;
    if (ffmpeg_.av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), samples) < samples) {
        return;
    }
    frame_->pts = nextPts_;
    nextPts_ += samples;
    // A frame the encoder refuses is dropped; the next one starts afresh.
    if (ffmpeg_.avcodec_send_frame(context_, frame_) >= 0) {
        receivePackets(out);
    }
}

void ADTSAACEncoder::receivePackets(std::vector<std::uint8_t>& out) {
    // One frame may yield no packet or several, so this reads until the encoder has none ready.
    while (ffmpeg_.avcodec_receive_packet(context_, packet_) >= 0) {
        if (packet_->size > 0) {
            const auto header = adtsHeader(packet_->size);
            out.insert(out.end(), header.begin(), header.end());
            out.insert(out.end(), packet_->data, packet_->data + packet_->size);
        }
        ffmpeg_.av_packet_unref(packet_);
    }
}

}  // namespace kavrel
