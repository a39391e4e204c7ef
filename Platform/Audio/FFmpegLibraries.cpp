/*
 * Opens three shared libraries in turn and fills one table with pointers to their functions, or
 * answers why it could not. Callers come in through shared, which loads by the names
 * versionedNames builds and keeps the outcome for the life of the process.
 */
#include "Platform/Audio/FFmpegLibraries.hpp"

#include "Platform/SystemLog.hpp"

extern "C" {
#include <libavutil/macros.h>
}

namespace kavrel {

FFmpegLibraries::Names FFmpegLibraries::versionedNames() {
    // The macro expands the version before quoting it, and adjacent literals join: major version
    // 57 gives "libavutil.so.57".
    return {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)};
}

std::expected<std::unique_ptr<const FFmpegLibraries>, std::string> FFmpegLibraries::load(const Names& names) {
    auto avutil = RuntimeLibrary::open(names.avutil);
    if (!avutil) {
        return std::unexpected(avutil.error());
    }
    auto swresample = RuntimeLibrary::open(names.swresample);
    if (!swresample) {
        return std::unexpected(swresample.error());
    }
    auto avcodec = RuntimeLibrary::open(names.avcodec);
    if (!avcodec) {
        return std::unexpected(avcodec.error());
    }
    std::unique_ptr<FFmpegLibraries> libraries(
        new FFmpegLibraries(std::move(*avutil), std::move(*swresample), std::move(*avcodec)));
    FunctionResolver resolve;
// The entry (avutil, av_dict_set) becomes resolve(libraries->avutil_, libraries->av_dict_set,
// "av_dict_set").
#define KAVREL_FFMPEG_RESOLVE(library, function) resolve(libraries->library##_, libraries->function, #function);
    KAVREL_FFMPEG_FUNCTIONS(KAVREL_FFMPEG_RESOLVE)
#undef KAVREL_FFMPEG_RESOLVE
    return resolve.finish(std::move(libraries));
}

// The static is set once, so a failed load is kept too and later calls do not try again.
const FFmpegLibraries* FFmpegLibraries::shared() {
    // Never closed: capture threads may still call in at exit.
    static const auto* const loaded = LoadedOnce<FFmpegLibraries>::keep(load(versionedNames()), [](const std::string& problem) {
        SystemLog("capture").write(LogLevel::error, "FFmpeg is not available, recordings cannot be encoded: " + problem);
    });
    return loaded->table;
}

}  // namespace kavrel
