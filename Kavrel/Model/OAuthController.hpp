#pragma once

#include "Kavrel/Model/BrowserOpener.hpp"
#include "Kavrel/Native/AuthOverlayPanelController.hpp"
#include "KavrelCore/Auth/AccountLinkRequirement.hpp"
#include "KavrelCore/Auth/AuthService.hpp"
#include "KavrelCore/Auth/OAuthErrorCode.hpp"
#include "KavrelCore/Auth/OAuthOutcome.hpp"
#include "KavrelCore/Auth/OAuthPrepareCache.hpp"
#include "KavrelCore/Auth/OAuthProvider.hpp"
#include "KavrelCore/Support/AppConfig.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kavrel {

/// The failure of the last browser sign-in.
struct OAuthLastError {
    OAuthErrorCode code = OAuthErrorCode::unknown;
    std::optional<QString> message;   ///< the backend's own words, shown as they stand
    std::optional<QString> provider;  ///< the sign-in method of an existing account
    /// The catalogue key of this app's own sentence for it, worded when it is shown, so it
    /// follows the language of that moment.
    std::optional<QString> textKey = std::nullopt;

    bool operator==(const OAuthLastError&) const = default;
};

/// The user text for a sign-in error code.
QString dutchMessage(OAuthErrorCode code);

/// The sentence shown for `error` in the current language: the backend's words, else this
/// app's sentence for it, else the one for its code.
QString shownMessage(const OAuthLastError& error);

/// The desktop side of the browser sign-in: takes a prepared sign-in (from the prepare cache or
/// the sign-in service), shows the waiting panel, opens the address in the browser and waits for
/// the callback that the router delivers; exchanges its code and hands the outcome to the
/// application model. Also drives the account-link step. Lives on the UI thread; the service
/// calls run on worker threads.
///
/// Each sign-in is one flow with its own number: a preparation or exchange that returns after
/// its flow ended changes nothing, and a callback is accepted only while its flow waits for the
/// browser, with the callback address's scheme, host and path, once. A callback when no sign-in
/// runs is logged and, unless a user is signed in, the user told to start again; a malformed
/// one, or one whose code is longer than `maxCodeBytes`, ends the waiting sign-in with an error.
class OAuthController final : public QObject {
    Q_OBJECT
public:
    /// The longest authorisation code taken.
    static constexpr qsizetype maxCodeBytes = 4096;

    /// Where the browser sign-in comes back to.
    struct CallbackAddress {
        QString scheme;
        QString host = QStringLiteral("auth");
        QString path = QStringLiteral("/callback");
    };

    struct Dependencies {
        std::shared_ptr<AuthService> authService;
        std::shared_ptr<OAuthPrepareCache> prepareCache;
        std::shared_ptr<CoreLogger> logger;
        std::shared_ptr<BrowserOpener> browser;
        /// Unhides and raises the application (the main window).
        std::function<void()> bringToFront;
        /// The configuration's callback scheme.
        CallbackAddress callback;
        /// Where the active window's title bar is, which the waiting panel keeps clear of.
        std::shared_ptr<DesktopWindowSource> windows;
        /// Says in the main window that no browser opened for `address`, and offers it to copy.
        std::function<void(const QString& address)> browserDidNotOpen;
        /// Whether a user is signed in: a stray callback then leaves no error behind.
        std::function<bool()> isSignedIn = {};
    };

    /// The callback address of a configuration: its callback scheme, host "auth", path "/callback".
    static CallbackAddress callbackAddress(const AppConfig& config);

    /// Installs itself as the router's handler.
    explicit OAuthController(Dependencies dependencies, QObject* parent = nullptr);
    ~OAuthController() override;

    /// Receives every final outcome on the UI thread (the application model's handler).
    void setOutcomeHandler(std::function<void(const OAuthOutcome&)> handler);

    bool isAuthInProgress() const { return isAuthInProgress_; }
    QString statusText() const { return statusText_; }
    std::optional<OAuthLastError> lastError() const { return lastError_; }
    void setLastError(std::optional<OAuthLastError> error);
    std::optional<QString> pendingLinkError() const { return pendingLinkError_; }
    void setPendingLinkError(std::optional<QString> error);
    std::optional<AccountLinkRequirement> pendingLinkRequirement() const { return pendingLinkRequirement_; }
    /// True while a flow waits for the browser's callback.
    bool isWaitingForCallback() const;
    /// True while a flow waits for a callback although no browser opened for it: the user can
    /// still open its address by hand.
    bool browserFailed() const { return browserFailed_; }

    AuthOverlayPanelController& overlay() { return overlay_; }

    void start(OAuthProvider provider);
    void prefetch(OAuthProvider provider);
    /// A callback address as received (its scheme is compared with its own letter case).
    void handleCallback(const QString& address);
    void cancelFlow();
    void startLinkOAuth();
    /// Proves the pending link with the existing account's password; `done` receives nothing on
    /// success, else the error text to show.
    void linkWithPassword(const QString& password, std::function<void(std::optional<QString>)> done);
    void switchToProvider(const std::optional<QString>& name);
    /// Forgets the pending account link and its error: the user gave it up.
    void clearPendingLink();

    static QString displayName(const QString& providerName);
    static std::optional<OAuthProvider> oauthProvider(const QString& providerName);

signals:
    /// Any of the four published values changed.
    void changed();

private:
    enum class Stage { idle, preparing, waiting, exchanging };

    void callbackWithoutSignIn();
    /// Ends the flow with `code`, told with the catalogue's `textKey` when there is one.
    void finishWithError(OAuthErrorCode code, std::optional<QString> textKey = std::nullopt);
    void prepared(quint64 flow, std::expected<PreparedOAuthFlow, AuthError> result);
    void browserDidNotOpen(quint64 flow, const QString& address);
    /// Hands `address` to the browser; the main window says so when none opens.
    void openInBrowser(const QString& address, std::function<void()> failed = {});
    void exchanged(quint64 flow, std::expected<OAuthOutcome, AuthError> result);
    void completeLinkFlow(const AuthSession& session, std::function<void()> done);
    void handOn(const OAuthOutcome& outcome);
    void endFlow();
    void setStatusText(const QString& text);
    void setInProgress(bool running);
    /// Runs `work` on a worker thread and `then` with its result here, unless this is gone.
    template <typename Result>
    void inBackground(std::function<Result()> work, std::function<void(Result)> then);

    Dependencies deps_;
    std::function<void(const OAuthOutcome&)> outcomeHandler_;
    bool isAuthInProgress_ = false;
    QString statusText_;
    std::optional<OAuthLastError> lastError_;
    std::optional<QString> pendingLinkError_;
    std::optional<QString> activeVerifier_;
    bool consumedCallback_ = false;
    bool browserFailed_ = false;
    std::optional<AccountLinkRequirement> pendingLinkRequirement_;
    Stage stage_ = Stage::idle;
    quint64 flow_ = 0;
    AuthOverlayPanelController overlay_;
};

}  // namespace kavrel
