/*
 * Resolves each function in the header's list through one macro, and logs an error when libsecret
 * is not available.
 */
#include "Platform/SecretServiceLibrary.hpp"

#include "Platform/SystemLog.hpp"

namespace kavrel {

void SecretServiceLibrary::resolveFunctions(FunctionResolver& resolve) { KAVREL_SECRET_FUNCTIONS(KAVREL_RUNTIME_RESOLVE) }

void SecretServiceLibrary::reportUnavailable(const std::string& problem) {
    SystemLog("keychain").write(LogLevel::error, "libsecret is not available: " + problem);
}

}  // namespace kavrel
