#include "Platform/SecretServiceLibrary.hpp"

#include "Platform/SystemLog.hpp"

namespace kavrel {

void SecretServiceLibrary::resolveFunctions(FunctionResolver& resolve) { KAVREL_SECRET_FUNCTIONS(KAVREL_RUNTIME_RESOLVE) }

void SecretServiceLibrary::holdSessionBus() const {
    // Without a bus there is nothing to keep; the store's own calls then report why.
    std::call_once(sessionBusOnce_, [this] { g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); });
}

void SecretServiceLibrary::reportUnavailable(const std::string& problem) {
    SystemLog("keychain").write(LogLevel::error, "libsecret is not available: " + problem);
}

}  // namespace kavrel
