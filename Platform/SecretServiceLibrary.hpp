#pragma once

#include <expected>
#include <memory>
#include <string>

#include <libsecret/secret.h>

namespace kavrel {

// Every libsecret, GIO and GObject function the session store calls.
#define KAVREL_SECRET_FUNCTIONS(X)  \
    X(secret_password_lookup_sync)  \
    X(secret_password_store_sync)   \
    X(secret_password_clear_sync)   \
    X(secret_password_free)         \
    X(secret_service_get_sync)      \
    X(g_cancellable_new)            \
    X(g_cancellable_cancel)         \
    X(g_object_unref)               \
    X(g_io_error_quark)             \
    X(g_dbus_error_quark)

/// libsecret, opened at run time by its versioned name the first time the session store talks
/// to the Secret Service. Linked in, it and what it pulls in (GIO, GObject, libmount, libffi, …)
/// would be loaded and relocated before the program's first line; opened here, that happens on
/// the thread that reads the stored session, while the window is being built.
class SecretServiceLibrary {
public:
    static constexpr const char* versionedName = "libsecret-1.so.0";

    /// Opens the library and resolves every function (GIO's and GObject's through the libraries
    /// libsecret itself needs); on failure, the reason.
    static std::expected<std::unique_ptr<const SecretServiceLibrary>, std::string> load(const std::string& name);

    /// The process's library, loaded on the first call; absent when it cannot be, after one line
    /// to the system log saying why. Safe from any thread.
    static const SecretServiceLibrary* shared();

    ~SecretServiceLibrary();
    SecretServiceLibrary(const SecretServiceLibrary&) = delete;
    SecretServiceLibrary& operator=(const SecretServiceLibrary&) = delete;

#define KAVREL_SECRET_POINTER(function) decltype(&::function) function = nullptr;
    KAVREL_SECRET_FUNCTIONS(KAVREL_SECRET_POINTER)
#undef KAVREL_SECRET_POINTER

private:
    SecretServiceLibrary() = default;

    void* handle_ = nullptr;
};

}  // namespace kavrel
