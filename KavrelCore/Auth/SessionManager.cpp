#include "KavrelCore/Auth/SessionManager.hpp"

#include "KavrelCore/Support/Task.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>

namespace kavrel {

/// One refresh that every caller refreshing the same token waits for.
struct SessionManager::Flight {
    explicit Flight(std::string token) : refreshToken(std::move(token)) {}

    const std::string refreshToken;
    std::mutex lock;
    std::condition_variable done;
    std::optional<std::expected<AuthSession, AuthFailure>> answer;

    void finish(std::expected<AuthSession, AuthFailure> result) {
        {
            std::lock_guard guard(lock);
            answer = std::move(result);
        }
        done.notify_all();
    }

    std::expected<AuthSession, AuthFailure> wait() {
        std::unique_lock guard(lock);
        done.wait(guard, [this] { return answer.has_value(); });
        return *answer;
    }
};

namespace {

// A refresh answer may come without its user; the rest of the user is the one it replaces.
AuthSession completedFrom(AuthSession fresh, const AuthSession& current) {
    AuthUser& user = fresh.user;
    if (user.id.empty()) user.id = current.user.id;
    if (user.email.empty()) user.email = current.user.email;
    if (!user.workProfile) user.workProfile = current.user.workProfile;
    if (!user.createdAt) user.createdAt = current.user.createdAt;
    if (user.identityProviders.empty()) user.identityProviders = current.user.identityProviders;
    return fresh;
}

}  // namespace

SessionManager::SessionManager(std::shared_ptr<SessionStore> store, std::shared_ptr<Clock> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {
    current_ = store_->load();
}

std::optional<AuthSession> SessionManager::session() const {
    std::lock_guard guard(lock_);
    return current_;
}

SessionManager::State SessionManager::state() const {
    std::lock_guard guard(lock_);
    return current_ ? State::signedIn(*current_) : State::signedOut();
}

void SessionManager::setRefresher(Refresher refresher) {
    std::lock_guard guard(lock_);
    refresher_ = std::move(refresher);
}

void SessionManager::install(AuthSession session) {
    Observers observers;
    {
        std::lock_guard guard(lock_);
        refusedRefreshToken_.reset();
        lostRefreshes_ = 0;
        nextRefreshAt_.reset();
        current_ = session;
        store_->save(session);
        observers = changeObservers_;
    }
    notifyChange(observers, State::signedIn(std::move(session)));
}

void SessionManager::signOut() {
    std::vector<std::function<void()>> signOutObservers;
    Observers changeObservers;
    {
        std::lock_guard guard(lock_);
        refusedRefreshToken_.reset();
        lostRefreshes_ = 0;
        nextRefreshAt_.reset();
        current_.reset();
        store_->clear();
        signOutObservers = signOutObservers_;
        changeObservers = changeObservers_;
    }
    for (const auto& observer : signOutObservers) {
        observer();
    }
    notifyChange(changeObservers, State::signedOut());
}

void SessionManager::onSignOut(std::function<void()> observer) {
    std::lock_guard guard(lock_);
    signOutObservers_.push_back(std::move(observer));
}

void SessionManager::onSessionExpired(std::function<void()> observer) {
    std::lock_guard guard(lock_);
    expiredObservers_.push_back(std::move(observer));
}

bool SessionManager::isSessionExpired() const {
    std::lock_guard guard(lock_);
    return current_ && refusedRefreshToken_ == current_->refreshToken;
}

void SessionManager::onChange(std::function<void(const State&)> observer) {
    std::lock_guard guard(lock_);
    changeObservers_.push_back(std::move(observer));
}

void SessionManager::notifyChange(const Observers& observers, const State& state) {
    for (const auto& observer : observers) {
        observer(state);
    }
}

std::optional<std::string> SessionManager::currentAccessToken() {
    const std::optional<AuthSession> held = session();
    if (!held) {
        return std::nullopt;
    }
    if (isSessionExpired()) {
        return std::nullopt;  // the backend ended it; an expired token only earns another 401
    }
    if (!held->isExpired(clock_->now())) {
        return held->accessToken;
    }
    if (auto refreshed = refresh(held)) {
        return refreshed->accessToken;
    }
    if (isSessionExpired()) {
        return std::nullopt;
    }
    // The held token is still worth a try, but never once another user's session is in force.
    std::lock_guard guard(lock_);
    if (current_ && current_->user.id != held->user.id) {
        return std::nullopt;
    }
    return held->accessToken;
}

std::optional<std::string> SessionManager::refreshedAccessToken() {
    if (!session()) {
        return std::nullopt;
    }
    if (auto refreshed = refreshSession()) {
        return refreshed->accessToken;
    }
    return std::nullopt;
}

std::expected<AuthSession, AuthFailure> SessionManager::refreshSession() { return refresh(std::nullopt); }

std::expected<AuthSession, AuthFailure> SessionManager::refresh(const std::optional<AuthSession>& seen) {
    std::shared_ptr<Flight> flight;
    Refresher refresher;
    AuthSession refreshed;  // the session this call refreshes
    {
        std::lock_guard guard(lock_);
        if (!current_) {
            return std::unexpected(AuthFailure(AuthError::unknown("no session")));
        }
        refreshed = *current_;
        if (refusedRefreshToken_ == refreshed.refreshToken) {
            return std::unexpected(AuthFailure(AuthError(AuthError::Kind::refreshRejected)));
        }
        // A caller that arrives after another's refresh has finished takes its result.
        if (seen && refreshed.refreshToken != seen->refreshToken && !refreshed.isExpired(clock_->now())) {
            return refreshed;
        }
        // Only a refresh of this very session may be joined: one started for another session
        // (another user's) would hand out that session's token.
        if (refreshInFlight_ && refreshInFlight_->refreshToken == refreshed.refreshToken) {
            flight = refreshInFlight_;
        } else if (!refresher_) {
            return refreshed;
        } else if (nextRefreshAt_ && clock_->now() < *nextRefreshAt_) {
            // The network was gone a moment ago: the held token serves until the pause ends.
            return std::unexpected(AuthFailure(AuthError(AuthError::Kind::network)));
        } else {
            flight = std::make_shared<Flight>(refreshed.refreshToken);
            refreshInFlight_ = flight;
            refresher = refresher_;
        }
    }
    if (!refresher) {
        return flight->wait();
    }

    // The refresh belongs to every caller that joins it, so the starter's cancellation must
    // not cut it short.
    std::expected<AuthSession, AuthFailure> result = std::unexpected(AuthFailure(AuthError(AuthError::Kind::cancelled)));
    Task::runWithStopToken(std::stop_token{}, [&] {
        try {
            result = callRefresher(refresher, flight->refreshToken);
        } catch (const std::exception& error) {
            // Every joiner waits for this answer: it must come, whatever the refresher does.
            result = std::unexpected(AuthFailure(AuthError::unknown(error.what())));
        }
    });

    // Deciding what the refresh means and installing it are one step, so a sign-out or a new
    // sign-in in between is never undone.
    std::expected<AuthSession, AuthFailure> answer = result;
    Observers observers;
    std::vector<std::function<void()>> expiredObservers;
    bool installed = false;
    {
        std::lock_guard guard(lock_);
        if (refreshInFlight_ == flight) {
            refreshInFlight_.reset();
        }
        if (!current_ || current_->refreshToken != flight->refreshToken) {
            // Another session is in force now: this refresh's fate says nothing about it.
        } else if (!result && isLostAnswer(result.error())) {
            const double pause = std::min(longestRefreshPause, firstRefreshPause * std::pow(2.0, std::min(lostRefreshes_, 16)));
            ++lostRefreshes_;
            nextRefreshAt_ = clock_->now() + secondsToDuration(pause);
        } else {
            lostRefreshes_ = 0;
            nextRefreshAt_.reset();
        }
        // Refused: the session is over. Marked once, so no caller refreshes with it again.
        if (!result && isAuthError(result.error(), AuthError::Kind::refreshRejected) &&
            refusedRefreshToken_ != flight->refreshToken) {
            refusedRefreshToken_ = flight->refreshToken;
            if (current_ && current_->refreshToken == flight->refreshToken) expiredObservers = expiredObservers_;
        }
        if (result) {
            if (current_ && current_->refreshToken == flight->refreshToken) {
                AuthSession completed = completedFrom(*result, *current_);
                current_ = completed;
                store_->save(completed);
                observers = changeObservers_;
                installed = true;
                answer = std::move(completed);
            } else if (current_ && current_->user.id != refreshed.user.id) {
                // Another user signed in: the previous user's token goes to nobody.
                answer = std::unexpected(AuthFailure(AuthError(AuthError::Kind::cancelled)));
            }
            // Otherwise (signed out, or the same user's session replaced) the newer state
            // stands and the fresh session is only returned.
        }
    }
    flight->finish(answer);
    if (installed) {
        notifyChange(observers, State::signedIn(*answer));
    }
    for (const auto& observer : expiredObservers) {
        observer();
    }
    return answer;
}

std::expected<AuthSession, AuthFailure> SessionManager::callRefresher(const Refresher& refresher,
                                                                      const std::string& token) {
    auto result = refresher(token);
    if (result || !isLostAnswer(result.error())) return result;
    return refresher(token);
}

bool SessionManager::isLostAnswer(const AuthFailure& failure) {
    const auto* authError = authErrorOf(failure);
    const auto* apiError = std::get_if<APIError>(&failure);
    return (authError && authError->kind == AuthError::Kind::network) ||
           (apiError && (apiError->kind() == APIError::Kind::network || apiError->kind() == APIError::Kind::timeout));
}

}  // namespace kavrel
