/*
 * Binds the libpipewire functions listed in the header and gives callers one initialised library
 * per process.
 */
#include "Platform/Audio/PipeWireLibrary.hpp"

#include "Platform/SystemLog.hpp"

namespace kavrel {

void PipeWireLibrary::resolveFunctions(FunctionResolver& resolve) { KAVREL_PIPEWIRE_FUNCTIONS(KAVREL_RUNTIME_RESOLVE) }

void PipeWireLibrary::reportUnavailable(const std::string& problem) {
    SystemLog("audio").write(LogLevel::info,
                             "libpipewire is not available, capture goes through the PulseAudio protocol: " + problem);
}

const PipeWireLibrary* PipeWireLibrary::initialised() {
    // Concurrent first callers wait for this one initialisation; a null result is kept too, so
    // later calls return null without trying again.
    static const PipeWireLibrary* const library = [] {
        const PipeWireLibrary* loaded = shared();
        if (loaded != nullptr) {
            loaded->pw_init(nullptr, nullptr);
        }
        return loaded;
    }();
    return library;
}

}  // namespace kavrel
