#include "Platform/SecretServiceLibrary.hpp"

#include "Platform/SystemLog.hpp"

#include <dlfcn.h>

namespace kavrel {

std::expected<std::unique_ptr<const SecretServiceLibrary>, std::string> SecretServiceLibrary::load(
    const std::string& name) {
    std::unique_ptr<SecretServiceLibrary> library(new SecretServiceLibrary());
    // Local: its symbols stay out of the global namespace of everything loaded later.
    library->handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library->handle_ == nullptr) {
        const char* reason = dlerror();
        return std::unexpected("cannot open " + name + ": " + (reason != nullptr ? reason : "unknown error"));
    }
#define KAVREL_SECRET_RESOLVE(function)                                                          \
    library->function = reinterpret_cast<decltype(&::function)>(dlsym(library->handle_, #function)); \
    if (library->function == nullptr) {                                                           \
        return std::unexpected(name + " has no " #function);                                      \
    }
    KAVREL_SECRET_FUNCTIONS(KAVREL_SECRET_RESOLVE)
#undef KAVREL_SECRET_RESOLVE
    return library;
}

const SecretServiceLibrary* SecretServiceLibrary::shared() {
    // Loaded once for the whole process (the static's initialisation is thread-safe) and never
    // closed: GLib's own threads, started by the first call, run until the process ends.
    static const SecretServiceLibrary* const library = [] {
        auto loaded = load(versionedName);
        if (!loaded) {
            SystemLog("keychain").write(LogLevel::error, "libsecret is not available: " + loaded.error());
            return static_cast<const SecretServiceLibrary*>(nullptr);
        }
        return loaded->release();
    }();
    return library;
}

SecretServiceLibrary::~SecretServiceLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace kavrel
