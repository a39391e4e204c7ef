#include "Platform/Audio/RealtimeThread.hpp"

#include "KavrelCore/Support/RuntimeLibrary.hpp"
#include "Platform/SystemLog.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gio/gio.h>

namespace kavrel {

namespace {

// The GIO, GObject and GLib functions a call over the system bus needs.
#define KAVREL_GIO_FUNCTIONS(X)        \
    X(g_bus_get_sync)                  \
    X(g_dbus_connection_call_sync)     \
    X(g_variant_new)                   \
    X(g_variant_unref)                 \
    X(g_object_unref)                  \
    X(g_error_free)

/// GIO, opened the first time a thread asks RealtimeKit; GObject's and GLib's functions resolve
/// through the libraries it needs. Kept open: GLib's own threads run until the process ends.
class GioLibrary : public RuntimeFunctions<GioLibrary> {
public:
    static constexpr const char* versionedName = "libgio-2.0.so.0";
    static constexpr bool staysLoaded = true;

    KAVREL_GIO_FUNCTIONS(KAVREL_RUNTIME_POINTER)

private:
    friend class RuntimeFunctions<GioLibrary>;
    GioLibrary() = default;
    void resolveFunctions(FunctionResolver& resolve) { KAVREL_GIO_FUNCTIONS(KAVREL_RUNTIME_RESOLVE) }
    static void reportUnavailable(const std::string&) {}  // said once by `request`
};

/// Whether the outcome was written to the log already (once for the process).
std::atomic<bool> told{false};

void tellOnce(LogLevel level, const std::string& message) {
    if (!told.exchange(true)) {
        SystemLog("audio").write(level, message);
    }
}

}  // namespace

bool RealtimeThread::request() {
    // A real-time thread that never blocks would hold a core for good: the kernel ends such a
    // process. RealtimeKit grants nothing without this limit either.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(runLimitMicroseconds))) {
        limit.rlim_cur = static_cast<rlim_t>(runLimitMicroseconds);
        limit.rlim_max = static_cast<rlim_t>(runLimitMicroseconds);
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
            tellOnce(LogLevel::info, std::string("The sound server's streams are read at the usual priority: no limit on "
                                                 "real-time running could be set (") + std::strerror(errno) + ")");
            return false;
        }
    }
    sched_param parameters{};
    parameters.sched_priority = priority;
    // Not passed on to a child the process starts.
    const int direct = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters);
    if (direct == 0) {
        tellOnce(LogLevel::info, "The sound server's streams are read at a real-time priority");
        return true;
    }
    std::string problem;
    if (throughRealtimeKit(problem)) {
        tellOnce(LogLevel::info, "The sound server's streams are read at a real-time priority (RealtimeKit)");
        return true;
    }
    tellOnce(LogLevel::info, std::string("The sound server's streams are read at the usual priority: the scheduler refused (") +
                                 std::strerror(direct) + "), and RealtimeKit " + problem);
    return false;
}

bool RealtimeThread::throughRealtimeKit(std::string& problem) {
    const GioLibrary* gio = GioLibrary::shared();
    if (gio == nullptr) {
        problem = "could not be asked: GIO is not available";
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = gio->g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus == nullptr) {
        problem = std::string("could not be asked: ") + (error != nullptr ? error->message : "no system bus");
        if (error != nullptr) {
            gio->g_error_free(error);
        }
        return false;
    }
    GVariant* reply = gio->g_dbus_connection_call_sync(
        bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1",
        "MakeThreadRealtime",
        gio->g_variant_new("(tu)", static_cast<guint64>(::gettid()), static_cast<guint32>(priority)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, busTimeoutMilliseconds, nullptr, &error);
    const bool granted = reply != nullptr;
    if (reply != nullptr) {
        gio->g_variant_unref(reply);
    } else {
        problem = std::string("refused: ") + (error != nullptr ? error->message : "no answer");
        if (error != nullptr) {
            gio->g_error_free(error);
        }
    }
    gio->g_object_unref(bus);
    return granted;
}

}  // namespace kavrel
