#pragma once

#include "KavrelCore/Auth/SessionStore.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;

namespace kavrel {

class SecretServiceLibrary;

/// The session store of the application: one Secret Service item (libsecret) with the
/// attributes "service" (given at construction) and "account" "auth-session", holding the
/// session's JSON. The live and the mock backend pass different service names, so their
/// sessions never mix.
///
/// Nothing is reported to the caller: failures go to the log and the operation gives up, so at
/// worst the session lives in memory only. Never falls back to a file. Every call blocks on
/// D-Bus: use it behind `BackgroundSessionStore`, never on the UI thread.
class SecretServiceSessionStore : public SessionStore {
public:
    /// Where the store's messages go (the system log's "keychain" category).
    using Log = std::function<void(LogLevel, const std::string&)>;

    /// A failed Secret Service call.
    struct Failure {
        std::string message;
        /// No Secret Service answered at all (no session bus, or nobody owns the service).
        bool unreachable = false;
    };

    static constexpr const char* account = "auth-session";
    /// The service names of the live and the mock backend's session.
    static constexpr const char* liveService = "com.kavrey.mac.session";
    static constexpr const char* mockService = "com.kavrey.mac.session.mock";

    /// The system log's "keychain" category.
    static Log systemLog();

    /// `collection` is a Secret Service collection alias or object path; nothing means the
    /// user's default collection.
    explicit SecretServiceSessionStore(std::string service, Log log = systemLog(),
                                       std::optional<std::string> collection = std::nullopt);
    ~SecretServiceSessionStore() override;
    SecretServiceSessionStore(const SecretServiceSessionStore&) = delete;
    SecretServiceSessionStore& operator=(const SecretServiceSessionStore&) = delete;

    std::optional<AuthSession> load() override;
    void save(const AuthSession& session) override;
    /// Deletes the item. When that fails twice, the item is overwritten with an empty value so
    /// the old session cannot sign the user back in at the next launch.
    void clear() override;
    /// Cancels the Secret Service call under way (a prompt for a new keyring waits on the user)
    /// and every later one. A read given up so says nothing in the log: the stored session is
    /// left as it was; a write given up is logged.
    void abandonWaits() override;

    const std::string& service() const { return service_; }

    /// Whether a Secret Service answers on the session bus; the reason when it does not.
    static std::expected<void, std::string> probe();

protected:
    // The three Secret Service calls on this store's item; virtual only so a test can make one fail.
    /// The stored text, or nothing when there is no item.
    virtual std::expected<std::optional<std::string>, Failure> lookupItem();
    /// Creates the item or replaces its value.
    virtual std::expected<void, Failure> storeItem(const std::string& value);
    /// Deletes the item; no item is no failure.
    virtual std::expected<void, Failure> deleteItem();

private:
    /// Logs the line; the first time the service itself is out of reach, also warns that the
    /// session lives in memory only.
    void report(const Failure& failure, const std::string& line);
    /// libsecret, loaded on the first call (absent when it cannot be), and this store's
    /// cancellable, made then.
    const SecretServiceLibrary* library();

    std::string service_;
    Log log_;
    std::optional<std::string> collection_;
    std::atomic<bool> warnedUnreachable_{false};
    std::mutex cancellableLock_;
    bool abandoned_ = false;  // guarded by cancellableLock_
    const SecretServiceLibrary* library_ = nullptr;
    /// Handed to every call; cancelled for good by `abandonWaits`. Made by the first call, so
    /// that constructing the store loads nothing.
    GCancellable* cancellable_ = nullptr;
};

}  // namespace kavrel
