#include "KavrelCore/Networking/CurlLibrary.hpp"

namespace kavrel {

void CurlLibrary::resolveFunctions(FunctionResolver& resolve) {
#define KAVREL_CURL_RESOLVE(function) resolve(library(), function, "curl_" #function);
    KAVREL_CURL_FUNCTIONS(KAVREL_CURL_RESOLVE)
#undef KAVREL_CURL_RESOLVE
}

std::expected<std::unique_ptr<const CurlLibrary>, std::string> CurlLibrary::load(const std::string& name) {
    auto loaded = RuntimeFunctions::load(name);
    if (loaded && (*loaded)->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::unexpected(name + " could not be initialised");
    }
    return loaded;
}

// Loaded once, before any other call into libcurl (its global set-up needs that), and kept, so a
// connection pool that ends during the process's exit still finds its functions.
const CurlLibrary* CurlLibrary::shared() { return loadedOnce(fileName).table; }

std::string CurlLibrary::unavailableReason() { return loadedOnce(fileName).problem; }

}  // namespace kavrel
