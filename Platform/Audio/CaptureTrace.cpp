/*
 * Writes stream timings as text lines through one stdio handle, which the object holds from `open`
 * until its destructor closes it.
 */
#include "Platform/Audio/CaptureTrace.hpp"

#include <cinttypes>
#include <cstdlib>

namespace kavrel {

std::unique_ptr<CaptureTrace> CaptureTrace::open(double now) {
    const char* path = std::getenv("KAVREL_CAPTURE_TRACE");
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        return nullptr;
    }
    // The constructor is private, so `std::make_unique` cannot be used here; from this line on the
    // trace owns the file.
    std::unique_ptr<CaptureTrace> trace(new CaptureTrace(file));
    std::fprintf(file, "c %.6f\n", now);
    return trace;
}

CaptureTrace::~CaptureTrace() { std::fclose(file_); }

void CaptureTrace::arrived(std::uint64_t key, double arrival, std::size_t frames) {
    std::fprintf(file_, "a %" PRIu64 " %.6f %zu\n", key, arrival, frames);
}

void CaptureTrace::asked(double now, const std::vector<std::uint64_t>& keys) {
    std::fprintf(file_, "q %.6f", now);
    for (const std::uint64_t key : keys) {
        std::fprintf(file_, " %" PRIu64, key);
    }
    std::fputc('\n', file_);
    // Pushes out the arrivals and answers buffered since the last flush too, so a crash loses at
    // most what came after the latest question.
    std::fflush(file_);
}

void CaptureTrace::answered(double now, std::uint64_t key, const std::optional<ServerTiming>& timing) {
    if (timing) {
        std::fprintf(file_, "r %.6f %" PRIu64 " %.6f %" PRId64 "\n", now, key, timing->recordedAt, timing->framesAhead);
    } else {
        std::fprintf(file_, "r %.6f %" PRIu64 " -\n", now, key);
    }
}

}  // namespace kavrel
