/*
 * Keeps one session as JSON text in the Secret Service, found by its service and account
 * attributes, and sends problems to the log rather than to the caller. load(), save() and clear()
 * work through lookupItem(), storeItem() and deleteItem(), which fetch libsecret from library()
 * and return a Failure on error. Its unreachable flag decides whether the memory-only warning is
 * given and whether clear() tries again. These calls block, and share one cancellable through
 * which abandonWaits() can end them.
 */
#include "Platform/SecretServiceSessionStore.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"
#include "Platform/SecretServiceLibrary.hpp"
#include "Platform/SystemLog.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

// Items are found by their two attributes alone, whatever schema name wrote them.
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

// Frees the GError on every way out of a call; a null error is left alone.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
};

// Text from a lookup has to go back through libsecret's own free function, also when the lookup
// ends in an error.
struct SecretText {
    const SecretServiceLibrary& library;
    gchar* text = nullptr;
    ~SecretText() { library.secret_password_free(text); }
};

// Tells a service that cannot be reached from one that answered with a refusal. The whole GIO
// domain counts as unreachable, and that includes a cancelled wait, so clear() does not repeat a
// delete that was abandoned. An access-denied reply on D-Bus gives false.
bool isUnreachable(const SecretServiceLibrary& library, const GError* error) {
    if (error->domain == library.g_io_error_quark()) {
        return true;  // no session bus, or no way to start one
    }
    if (error->domain == library.g_dbus_error_quark()) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            return true;
        default:
            return false;
        }
    }
    return false;
}

// Copies the message into the Failure, because the caller's ErrorHolder frees the GError on
// return. A call that failed without an error counts as reachable.
SecretServiceSessionStore::Failure failureOf(const SecretServiceLibrary& library, const GError* error) {
    if (!error) {
        return {"onbekende fout", false};
    }
    return {error->message ? error->message : "onbekende fout", isUnreachable(library, error)};
}

// Without the library no Secret Service can be reached: the session lives in memory only.
const SecretServiceSessionStore::Failure libraryMissing{"libsecret is niet beschikbaar", true};

}  // namespace

SecretServiceSessionStore::Log SecretServiceSessionStore::systemLog() {
    return [log = SystemLog("keychain")](LogLevel level, const std::string& line) { log.write(level, line); };
}

SecretServiceSessionStore::SecretServiceSessionStore(std::string service, Log log,
                                                     std::optional<std::string> collection)
    : service_(std::move(service)),
      log_(std::move(log)),
      collection_(std::move(collection)) {}

// library_ is set together with cancellable_, so it is valid whenever there is something to
// release.
SecretServiceSessionStore::~SecretServiceSessionStore() {
    if (cancellable_) library_->g_object_unref(cancellable_);
}

// Meant for a thread other than the one waiting. The flag covers the time before the cancellable
// exists: library() sees it and cancels at birth. Nothing here resets either one, so later calls
// through library() end as cancelled too.
void SecretServiceSessionStore::abandonWaits() {
    std::lock_guard guard(cancellableLock_);
    abandoned_ = true;
    if (cancellable_) library_->g_cancellable_cancel(cancellable_);
}

const SecretServiceLibrary* SecretServiceSessionStore::library() {
    const SecretServiceLibrary* library = SecretServiceLibrary::shared();
    if (!library) return nullptr;
    // Made with the first call, on the thread that makes the calls; one asked to be abandoned
    // before that is born cancelled.
    std::lock_guard guard(cancellableLock_);
    if (!cancellable_) {
        library_ = library;
        cancellable_ = library->g_cancellable_new();
        if (abandoned_) library->g_cancellable_cancel(cancellable_);
    }
    return library;
}

// The exchange lets just the first unreachable failure give the general warning, even with two
// threads reporting at once; the specific line is logged each time.
void SecretServiceSessionStore::report(const Failure& failure, const std::string& line) {
    if (!log_) {
        return;
    }
    if (failure.unreachable && !warnedUnreachable_.exchange(true)) {
        log_(LogLevel::warn, "Geen Secret Service bereikbaar (" + failure.message +
                                 "): de sessie leeft alleen in geheugen en overleeft de herstart niet");
    }
    log_(LogLevel::error, line);
}

// Gives no session when the lookup fails, nothing is stored, the text is blank or it cannot be
// decoded.
std::optional<AuthSession> SecretServiceSessionStore::load() {
    auto stored = lookupItem();
    if (!stored) {
        // The lock is held just long enough to read the flag, not while logging. A wait given up
        // on purpose is no error worth a line.
        const bool abandoned = [this] {
            std::lock_guard guard(cancellableLock_);
            return abandoned_;
        }();
        if (!abandoned) report(stored.error(), "keychain load faalde: " + stored.error().message);
        return std::nullopt;
    }
    if (!*stored || (*stored)->empty()) {
        return std::nullopt;  // nothing stored, or the blank a failed sign-out left
    }
    // Both the parse and the conversion to AuthSession can throw; the stored item is left as it
    // is.
    try {
        return nlohmann::json::parse(**stored).get<AuthSession>();
    } catch (const std::exception&) {
        if (log_) {
            log_(LogLevel::error, "keychain load: item aanwezig maar niet te decoderen");
        }
        return std::nullopt;
    }
}

void SecretServiceSessionStore::save(const AuthSession& session) {
    const auto encoded = CoreJSON::encode(nlohmann::json(session));
    if (!encoded) {
        if (log_) {
            log_(LogLevel::error, "keychain save: sessie niet te encoderen");
        }
        return;
    }
    if (auto stored = storeItem(*encoded); !stored) {
        report(stored.error(), "keychain add faalde: " + stored.error().message +
                                   " \u2014 sessie leeft alleen in geheugen en overleeft de herstart niet");
    }
}

// Goes down a ladder: delete, delete once more if the service was reachable, then overwrite with
// an empty text, which load() treats as nothing stored.
void SecretServiceSessionStore::clear() {
    std::expected<void, Failure> deleted = deleteItem();
    if (!deleted && !deleted.error().unreachable) {
        deleted = deleteItem();
    }
    if (deleted) {
        return;
    }
    report(deleted.error(), "keychain delete faalde: " + deleted.error().message);
    if (deleted.error().unreachable) {
        return;  // nothing can be overwritten either
    }
    // A session left behind would sign the user back in at the next launch.
    if (auto blanked = storeItem(""); !blanked) {
        report(blanked.error(), "keychain leegmaken faalde: " + blanked.error().message +
                                    " \u2014 de oude sessie kan bij de volgende start terugkomen");
    }
}

// Three outcomes: a Failure, an empty optional when no item matches, or the text. The error is
// checked first, since the text is null in the first two cases alike.
std::expected<std::optional<std::string>, SecretServiceSessionStore::Failure> SecretServiceSessionStore::lookupItem() {
    const SecretServiceLibrary* lib = library();
    if (!lib) return std::unexpected(libraryMissing);
    ErrorHolder error;
    SecretText stored{*lib, lib->secret_password_lookup_sync(&sessionSchema, cancellable_, &error.error, "service",
                                                             service_.c_str(), "account", account, nullptr)};
    if (error.error) {
        return std::unexpected(failureOf(*lib, error.error));
    }
    if (!stored.text) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{stored.text};
}

// An item with the same attributes in the collection is updated, so saving again does not pile up
// sessions. The service name doubles as the item's label.
std::expected<void, SecretServiceSessionStore::Failure> SecretServiceSessionStore::storeItem(const std::string& value) {
    const SecretServiceLibrary* lib = library();
    if (!lib) return std::unexpected(libraryMissing);
    ErrorHolder error;
    const gboolean stored = lib->secret_password_store_sync(
        &sessionSchema, collection_ ? collection_->c_str() : SECRET_COLLECTION_DEFAULT, service_.c_str(),
        value.c_str(), cancellable_, &error.error, "service", service_.c_str(), "account", account, nullptr);
    if (!stored || error.error) {
        return std::unexpected(failureOf(*lib, error.error));
    }
    return {};
}

// Success means that no matching item is left to find, whether or not there was one.
std::expected<void, SecretServiceSessionStore::Failure> SecretServiceSessionStore::deleteItem() {
    const SecretServiceLibrary* lib = library();
    if (!lib) return std::unexpected(libraryMissing);
    ErrorHolder error;
    // False without an error only means there was nothing to delete.
    lib->secret_password_clear_sync(&sessionSchema, cancellable_, &error.error, "service", service_.c_str(), "account",
                                    account, nullptr);
    if (error.error) {
        return std::unexpected(failureOf(*lib, error.error));
    }
    return {};
}

// Asks only for a connection with an open session and touches no item. It goes past library() and
// passes no cancellable, so abandonWaits() does not end it.
std::expected<void, std::string> SecretServiceSessionStore::probe() {
    const SecretServiceLibrary* lib = SecretServiceLibrary::shared();
    if (!lib) return std::unexpected(std::string(libraryMissing.message));
    ErrorHolder error;
    SecretService* service = lib->secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    if (!service) {
        return std::unexpected(std::string(error.error && error.error->message ? error.error->message
                                                                               : "no Secret Service"));
    }
    lib->g_object_unref(service);
    return {};
}

}  // namespace kavrel
