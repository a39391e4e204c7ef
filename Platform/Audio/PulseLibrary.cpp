/*
 * Fills the table of libpulse function pointers from the header's macro list, and logs an error
 * when libpulse cannot be had.
 */
#include "Platform/Audio/PulseLibrary.hpp"

#include "Platform/SystemLog.hpp"

namespace kavrel {

void PulseLibrary::resolveFunctions(FunctionResolver& resolve) { KAVREL_PULSE_FUNCTIONS(KAVREL_RUNTIME_RESOLVE) }

void PulseLibrary::reportUnavailable(const std::string& problem) {
    SystemLog("audio").write(LogLevel::error, "libpulse is not available, there is no sound server: " + problem);
}

}  // namespace kavrel
