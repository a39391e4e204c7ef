#pragma once

#include "KavrelCore/Auth/AuthFailure.hpp"
#include "KavrelCore/Auth/AuthSession.hpp"
#include "KavrelCore/Auth/SessionStore.hpp"
#include "KavrelCore/Networking/AccessTokenProvider.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// The one holder of the signed-in session: loads the stored one at construction, installs new
/// ones, signs out, refreshes through the function the application hands it, and tells
/// observers about every change. It is also the access-token provider of the backend clients,
/// so a refresh happens in one place and at most once at a time per session.
///
/// Any thread may call any operation; the blocking ones (token requests, refresh) belong on
/// worker threads. One lock guards the state; it is never held across a refresh or an observer
/// call. The store is written under the lock so that the stored and the held session change
/// together: give it a store whose writes do not block (`BackgroundSessionStore`).
class SessionManager final : public AccessTokenProvider {
public:
    /// Signed in with a session, or signed out.
    struct State {
        std::optional<AuthSession> session;

        static State signedIn(AuthSession session) { return State{std::move(session)}; }
        static State signedOut() { return State{}; }
        bool isSignedIn() const { return session.has_value(); }

        bool operator==(const State&) const = default;
    };

    /// Buys a new session with a refresh token (the sign-in service's token refresh).
    using Refresher = std::function<std::expected<AuthSession, AuthFailure>(const std::string& refreshToken)>;

    SessionManager(std::shared_ptr<SessionStore> store, std::shared_ptr<Clock> clock);

    std::optional<AuthSession> session() const;
    State state() const;

    /// The last one set wins.
    void setRefresher(Refresher refresher);

    /// Makes the session the current one, stores it, then tells the change observers.
    void install(AuthSession session);
    /// Ends the session locally and clears the store, then tells the sign-out observers and the
    /// change observers. Revoking the session at the server is the caller's business.
    void signOut();

    /// Observers are called, in registration order, on the thread that made the change, after
    /// the lock is released; they may call the manager. They cannot be removed.
    void onSignOut(std::function<void()> observer);
    void onChange(std::function<void(const State&)> observer);

    /// The token to send now: refreshed first when the session expires within 30 s. Never
    /// fails: after a failed refresh the held token comes back, unless another user has
    /// signed in meanwhile. Nothing when signed out.
    std::optional<std::string> currentAccessToken() override;

    /// Gets a new session through the refresher and returns it. Callers that refresh the same
    /// session meanwhile share one call of the refresher and get the same answer. Fails with
    /// `unknown("no session")` when signed out, with the refresher's own failure, or with
    /// `cancelled` when another user signed in while the refresh ran. Without a refresher the
    /// held session comes back unchanged.
    std::expected<AuthSession, AuthFailure> refreshSession();

    /// Forces a refresh and returns the new token; nothing when signed out or when it fails.
    std::optional<std::string> refreshedAccessToken() override;

    /// After a refresh whose answer did not arrive (no network, time-out), no refresh is sent
    /// for a while: the held token serves meanwhile, and each further lost answer makes the
    /// pause longer, from `firstRefreshPause` doubling up to `longestRefreshPause` seconds. A
    /// refresh that arrives, a new session or a sign-out ends it.
    static constexpr double firstRefreshPause = 2;
    static constexpr double longestRefreshPause = 30;

    /// True once the backend refused to refresh the session in force: it is over, and the user
    /// must sign in again. From then on no refresh is tried with that refresh token (each
    /// attempt fails at once with `refreshRejected`) and `currentAccessToken` answers nothing.
    /// The session stays installed until the next `install` or `signOut`.
    bool isSessionExpired() const override;
    /// Called once when the session in force turns out to be over, on the thread of the refresh
    /// that learned it, after the lock is released. Cannot be removed.
    void onSessionExpired(std::function<void()> observer);

private:
    struct Flight;
    using Observers = std::vector<std::function<void(const State&)>>;

    void notifyChange(const Observers& observers, const State& state);
    /// `seen`: the expiring session a token request found. When another, fresh session is in
    /// force by the time the refresh would start, that one is the answer.
    std::expected<AuthSession, AuthFailure> refresh(const std::optional<AuthSession>& seen);
    /// Calls the refresher; an answer lost on the way back is asked for once more, at once and
    /// with the same token, since the backend may already have rotated it.
    static std::expected<AuthSession, AuthFailure> callRefresher(const Refresher& refresher, const std::string& token);
    /// The refresher's failure says that no answer arrived.
    static bool isLostAnswer(const AuthFailure& failure);

    mutable std::mutex lock_;
    std::shared_ptr<SessionStore> store_;
    std::shared_ptr<Clock> clock_;
    Refresher refresher_;
    std::optional<AuthSession> current_;
    std::vector<std::function<void()>> signOutObservers_;
    std::vector<std::function<void()>> expiredObservers_;
    /// The refresh token the backend refused; a session holding it is over.
    std::optional<std::string> refusedRefreshToken_;
    Observers changeObservers_;
    /// The running refresh, with the refresh token it was started with.
    std::shared_ptr<Flight> refreshInFlight_;
    /// Refreshes in a row whose answer was lost, and when the next may go out.
    int lostRefreshes_ = 0;
    std::optional<Date> nextRefreshAt_;
};

}  // namespace kavrel
