#include "KavrelCore/Networking/CurlLibrary.hpp"

#include <dlfcn.h>

namespace kavrel {

std::expected<std::unique_ptr<const CurlLibrary>, std::string> CurlLibrary::load(const std::string& name) {
    // Local: libcurl's symbols stay out of the global namespace of everything loaded later. The
    // handle is never closed: libcurl's global state lives as long as the process.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        return std::unexpected("cannot open " + name + ": " + (text != nullptr ? text : "unknown error"));
    }
    std::unique_ptr<CurlLibrary> library(new CurlLibrary());
#define KAVREL_CURL_RESOLVE(function)                                                                     \
    library->function = reinterpret_cast<decltype(&::curl_##function)>(dlsym(handle, "curl_" #function)); \
    if (library->function == nullptr) {                                                                    \
        return std::unexpected(name + " has no curl_" #function);                                          \
    }
    KAVREL_CURL_FUNCTIONS(KAVREL_CURL_RESOLVE)
#undef KAVREL_CURL_RESOLVE
    if (library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::unexpected(name + " could not be initialised");
    }
    return library;
}

struct CurlLibrary::Shared {
    std::unique_ptr<const CurlLibrary> library;
    std::string problem;
};

const CurlLibrary::Shared& CurlLibrary::process() {
    // Loaded once (the static's initialisation is thread-safe, which libcurl's global set-up
    // needs: it runs here, before any other call) and never destroyed, so a connection pool
    // that ends during the process's exit still finds its functions.
    static const Shared* const shared = [] {
        auto loaded = load(fileName);
        return loaded ? new Shared{std::move(*loaded), {}} : new Shared{nullptr, loaded.error()};
    }();
    return *shared;
}

const CurlLibrary* CurlLibrary::shared() { return process().library.get(); }

std::string CurlLibrary::unavailableReason() { return process().problem; }

}  // namespace kavrel
