// The start benchmark's second yardstick: the bare Qt Widgets window of BareWidgetsWindow that
// first reads one secret from the keyring, as a signed-in start must before it shows its screen.
// From its first line a thread of its own opens libsecret (at run time, by its versioned name,
// as the application does) and looks up the application's session item (its schema and its two
// attributes) over an encrypted session with the Secret Service; the window is built meanwhile
// and shown once the answer is in. Linked against Qt Widgets alone. It runs until it is ended
// (SIGTERM), or ends at its first frame.

// Before Qt's headers: GLib's use words that Qt defines as its keywords.
#include <libsecret/secret.h>

#include "bench/BenchArguments.hpp"
#include "bench/FirstFrameProbe.hpp"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace {

constexpr const char* usage =
    "usage: BareKeyringWindow [--exit-at-frame]\n"
    "\n"
    "Reads the application's stored session from the Secret Service's keyring (the default one on\n"
    "the session bus) on a thread started at its first line, builds an empty Qt Widgets window of the\n"
    "main window's size meanwhile and shows it once the keyring answered. Prints \"session\n"
    "stored|none|failed\" with the answer, \"frame <monotonic ns>\" at the first painted frame and\n"
    "\"rss <kB>\" three seconds later, then idles until it is ended.\n"
    "  --exit-at-frame   end right after the first frame (for timing the whole process from outside)\n";

// The application's session item: found by its two attributes, whatever schema name wrote it.
const SecretSchema sessionSchema = {
    "com.kavrey.mac.Session",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// The mock backend's item, which the benchmark stores before a signed-in start.
constexpr const char* sessionService = "com.kavrey.mac.session.mock";
constexpr const char* sessionAccount = "auth-session";

/// What the keyring answered: "stored", "none", or "failed" (no library, or an error).
std::string readStoredSession() {
    // Never closed: GLib's threads, started by the first call, run until the process ends.
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return "failed";
    using Lookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
    using Free = void (*)(gchar*);
    using FreeError = void (*)(GError*);
    const auto lookup = reinterpret_cast<Lookup>(dlsym(library, "secret_password_lookup_sync"));
    const auto release = reinterpret_cast<Free>(dlsym(library, "secret_password_free"));
    const auto releaseError = reinterpret_cast<FreeError>(dlsym(library, "g_error_free"));
    if (!lookup || !release || !releaseError) return "failed";
    GError* error = nullptr;
    gchar* stored = lookup(&sessionSchema, nullptr, &error, "service", sessionService, "account", sessionAccount,
                           nullptr);
    if (error) {
        releaseError(error);
        return "failed";
    }
    const std::string answer = stored && *stored ? "stored" : "none";
    release(stored);
    return answer;
}

void checkArguments(const kavrel::bench::BenchArguments& arguments) {
    arguments.allowAtMost(1);
    if (arguments.count() == 1 && arguments.at(1) != "--exit-at-frame") {
        arguments.fail("unknown option \"" + std::string(arguments.at(1)) + "\"");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before anything starts when there are no options of Qt's own among them
    // ("-platform …"), which the application takes out of argv.
    const kavrel::bench::BenchArguments given(argc, argv, usage);
    const bool qtOptions = std::any_of(argv + 1, argv + argc, [](const char* a) { return a[0] == '-' && a[1] != '-'; });
    if (!qtOptions) checkArguments(given);
    std::string session;
    std::thread reader([&session] { session = readStoredSession(); });
    QApplication app(argc, argv);
    const kavrel::bench::BenchArguments arguments(argc, argv, usage);
    if (qtOptions) {
        // A bad option ends the program: the reader is not left running behind its exit.
        reader.join();
        checkArguments(arguments);
    }
    const bool exitAtFrame = arguments.count() == 1;
    QWidget window;
    window.setMinimumSize(980, 660);
    window.resize(1100, 720);
    kavrel::bench::FirstFrameProbe probe(&window, exitAtFrame);
    if (reader.joinable()) reader.join();
    std::printf("session %s\n", session.c_str());
    std::fflush(stdout);
    window.show();
    return QApplication::exec();
}
