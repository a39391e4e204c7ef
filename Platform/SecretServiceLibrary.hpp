#pragma once

#include "KavrelCore/Support/RuntimeLibrary.hpp"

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
    X(g_bus_get_sync)               \
    X(g_cancellable_new)            \
    X(g_cancellable_cancel)         \
    X(g_object_unref)               \
    X(g_io_error_quark)             \
    X(g_dbus_error_quark)

/// libsecret, opened at run time by its versioned name the first time the session store talks
/// to the Secret Service. Linked in, it and what it pulls in (GIO, GObject, libmount, libffi, …)
/// would be loaded and relocated before the program's first line; opened here, that happens on
/// the thread that reads the stored session, while the window is being built.
/// GIO's and GObject's functions resolve through the libraries libsecret itself needs.
/// The process's copy is never closed: GLib's own threads, started by its first call, run until
/// the process ends.
class SecretServiceLibrary : public RuntimeFunctions<SecretServiceLibrary> {
public:
    static constexpr const char* versionedName = "libsecret-1.so.0";

    KAVREL_SECRET_FUNCTIONS(KAVREL_RUNTIME_POINTER)

private:
    friend class RuntimeFunctions<SecretServiceLibrary>;
    SecretServiceLibrary() = default;
    void resolveFunctions(FunctionResolver& resolve);
    static void reportUnavailable(const std::string& problem);
};

}  // namespace kavrel
