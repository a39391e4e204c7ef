/*
 * Opens FFmpeg's three libraries at run time and looks up the functions the program calls. load()
 * succeeds only with every library and function found; shared() runs it once for the process and
 * hands out the same result from then on, null after a failure.
 */
#include "Platform/Capture/FFmpegLibraries.hpp"

#include "Platform/SystemLog.hpp"

#include <dlfcn.h>

extern "C" {
#include <libavutil/macros.h>
}

namespace kavrel {

namespace {

// dlerror() clears the error as it returns it, so it is read once and kept.
std::string lastLoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

FFmpegLibraries::Names FFmpegLibraries::versionedNames() {
    // The major version comes from the headers compiled against, because FFmpeg's structures may
    // change between major versions.
    return {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)};
}

// An early return destroys the half-filled object, whose destructor closes what was opened so far.
std::expected<std::unique_ptr<const FFmpegLibraries>, std::string> FFmpegLibraries::load(const Names& names) {
    std::unique_ptr<FFmpegLibraries> libraries(new FFmpegLibraries());
    for (auto [handle, name] : {std::pair{&libraries->avutil_, &names.avutil},
                                std::pair{&libraries->swresample_, &names.swresample},
                                std::pair{&libraries->avcodec_, &names.avcodec}}) {
        // Local: FFmpeg's symbols stay out of the global namespace of everything loaded later.
        *handle = dlopen(name->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (*handle == nullptr) {
            return std::unexpected("cannot open " + *name + ": " + lastLoaderError());
        }
    }
// Takes each pointer's type from the header's declaration, so it matches the function's signature.
#define KAVREL_FFMPEG_RESOLVE(library, function)                                                         \
    libraries->function = reinterpret_cast<decltype(&::function)>(dlsym(libraries->library##_, #function)); \
    if (libraries->function == nullptr) {                                                                 \
        return std::unexpected(names.library + " has no " #function);                                     \
    }
    KAVREL_FFMPEG_FUNCTIONS(KAVREL_FFMPEG_RESOLVE)
#undef KAVREL_FFMPEG_RESOLVE
    return libraries;
}

const FFmpegLibraries* FFmpegLibraries::shared() {
    // The libraries belong to the whole process: loaded once (the static's initialisation is
    // thread-safe) and never closed, since capture threads may still call in at exit.
    static const FFmpegLibraries* const libraries = [] {
        auto loaded = load(versionedNames());
        if (!loaded) {
            SystemLog("capture").write(LogLevel::error,
                                       "FFmpeg is not available, recordings cannot be encoded: " + loaded.error());
            // The null is kept too: a failed load is not tried again in this process.
            return static_cast<const FFmpegLibraries*>(nullptr);
        }
        // Released from its owner, so the destructor never closes the shared libraries.
        return loaded->release();
    }();
    return libraries;
}

FFmpegLibraries::~FFmpegLibraries() {
    // Closes in reverse order of opening; handles are null where load() stopped early.
    for (void* handle : {avcodec_, swresample_, avutil_}) {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
}

}  // namespace kavrel
