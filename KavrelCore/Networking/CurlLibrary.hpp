#pragma once

#include "KavrelCore/Support/RuntimeLibrary.hpp"

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>

namespace kavrel {

// Every libcurl function the app calls, by its name without the "curl_" prefix (libcurl's
// header defines type-checking macros under the full names of some of them).
#define KAVREL_CURL_FUNCTIONS(X) \
    X(global_init)               \
    X(easy_init)                 \
    X(easy_cleanup)              \
    X(easy_reset)                \
    X(easy_setopt)               \
    X(easy_getinfo)              \
    X(easy_strerror)             \
    X(easy_unescape)             \
    X(multi_init)                \
    X(multi_cleanup)             \
    X(multi_add_handle)          \
    X(multi_remove_handle)       \
    X(multi_perform)             \
    X(multi_poll)                \
    X(multi_wakeup)              \
    X(multi_info_read)           \
    X(multi_strerror)            \
    X(share_init)                \
    X(share_setopt)              \
    X(share_cleanup)             \
    X(slist_append)              \
    X(slist_free_all)            \
    X(url)                       \
    X(url_cleanup)               \
    X(url_set)                   \
    X(url_get)                   \
    X(free)

/// libcurl, opened at run time on the first request or address that needs it: linked in, it
/// and the ~18 libraries it pulls in (TLS, HTTP/2, IDN, Kerberos, LDAP, ...) would be loaded
/// and relocated at every start, also by an app on the mock backend that never sends a byte.
/// The same pattern as the capture's FFmpeg libraries.
class CurlLibrary : public RuntimeFunctions<CurlLibrary> {
public:
    /// The file to open: libcurl's ABI has kept this name since 7.16.
    static constexpr const char* fileName = "libcurl.so.4";

    /// Opens the library `name`, resolves every function and runs libcurl's global set-up; on
    /// failure, the reason (the library or function that is missing). Never closed: libcurl's
    /// global state lives as long as the process.
    static std::expected<std::unique_ptr<const CurlLibrary>, std::string> load(const std::string& name);

    /// The process's libcurl (`fileName`), loaded on the first call and kept; null when it
    /// cannot be (`unavailableReason` says why). Safe from any thread.
    static const CurlLibrary* shared();
    /// Why `shared()` is null: the library or function that is missing.
    static std::string unavailableReason();

#define KAVREL_CURL_POINTER(function) decltype(&::curl_##function) function = nullptr;
    KAVREL_CURL_FUNCTIONS(KAVREL_CURL_POINTER)
#undef KAVREL_CURL_POINTER

private:
    friend class RuntimeFunctions<CurlLibrary>;
    static constexpr bool staysLoaded = true;
    CurlLibrary() = default;
    void resolveFunctions(FunctionResolver& resolve);
};

}  // namespace kavrel
