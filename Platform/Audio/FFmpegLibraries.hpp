#pragma once

#include "KavrelCore/Support/RuntimeLibrary.hpp"

#include <expected>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace kavrel {

// Every FFmpeg function the encoder and the resamplers call, with the library that holds it.
#define KAVREL_FFMPEG_FUNCTIONS(X)             \
    X(avutil, av_log_get_level)                \
    X(avutil, av_log_set_level)                \
    X(avutil, av_channel_layout_default)       \
    X(avutil, av_channel_layout_copy)          \
    X(avutil, av_dict_set)                     \
    X(avutil, av_dict_free)                    \
    X(avutil, av_audio_fifo_alloc)             \
    X(avutil, av_audio_fifo_free)              \
    X(avutil, av_audio_fifo_write)             \
    X(avutil, av_audio_fifo_read)              \
    X(avutil, av_audio_fifo_drain)             \
    X(avutil, av_audio_fifo_size)              \
    X(avutil, av_frame_alloc)                  \
    X(avutil, av_frame_free)                   \
    X(avutil, av_frame_get_buffer)             \
    X(avutil, av_frame_make_writable)          \
    X(avcodec, avcodec_find_encoder_by_name)   \
    X(avcodec, avcodec_alloc_context3)         \
    X(avcodec, avcodec_open2)                  \
    X(avcodec, avcodec_free_context)           \
    X(avcodec, avcodec_send_frame)             \
    X(avcodec, avcodec_receive_packet)         \
    X(avcodec, av_packet_alloc)                \
    X(avcodec, av_packet_free)                 \
    X(avcodec, av_packet_unref)                \
    X(swresample, swr_alloc_set_opts2)         \
    X(swresample, swr_init)                    \
    X(swresample, swr_free)                    \
    X(swresample, swr_get_out_samples)         \
    X(swresample, swr_get_delay)               \
    X(swresample, swr_set_compensation)        \
    X(swresample, swr_convert)

/// FFmpeg's libraries, opened at run time by their versioned names on the first recording that
/// needs them: linked in, they and everything they pull in would sit in the memory of every
/// idle app. The names carry the major versions of the headers we compile against, so the
/// structures we touch directly have the layout we expect.
class FFmpegLibraries {
public:
    /// The file names to open, in this order (a library needs those before it).
    struct Names {
        std::string avutil;
        std::string swresample;
        std::string avcodec;
    };
    /// "libavutil.so.57" and so on, after the headers' major versions.
    static Names versionedNames();

    /// Opens the libraries and resolves every function; on failure, the reason (the library
    /// or function that is missing).
    static std::expected<std::unique_ptr<const FFmpegLibraries>, std::string> load(const Names& names);

    /// The process's libraries, loaded on the first call; absent when they cannot be, after one
    /// line to the system log saying why. Safe from any thread.
    static const FFmpegLibraries* shared();

    FFmpegLibraries(const FFmpegLibraries&) = delete;
    FFmpegLibraries& operator=(const FFmpegLibraries&) = delete;

#define KAVREL_FFMPEG_POINTER(library, function) decltype(&::function) function = nullptr;
    KAVREL_FFMPEG_FUNCTIONS(KAVREL_FFMPEG_POINTER)
#undef KAVREL_FFMPEG_POINTER

private:
    FFmpegLibraries(RuntimeLibrary avutil, RuntimeLibrary swresample, RuntimeLibrary avcodec)
        : avutil_(std::move(avutil)), swresample_(std::move(swresample)), avcodec_(std::move(avcodec)) {}

    // Declared in the order they open, so they close in the reverse.
    RuntimeLibrary avutil_;
    RuntimeLibrary swresample_;
    RuntimeLibrary avcodec_;
};

}  // namespace kavrel
