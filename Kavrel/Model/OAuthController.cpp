/*
 * Runs one browser sign-in at a time through the stages idle, preparing, waiting and exchanging,
 * then back to idle. `start` gets an authorize address and its verifier, `prepared` opens the
 * browser, `handleCallback` takes the code that comes back and `exchanged` acts on the answer.
 * Service calls run on the global thread pool and their answers are queued back to the
 * controller's thread, where the flow number and the stage decide whether a late answer still
 * counts. When an account has to be linked, the requirement outlives the flow until a second
 * sign-in or a password proves the existing account.
 */
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Model/OAuthController.hpp"

#include "Kavrel/Model/OAuthURLRouter.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace kavrel {

namespace {

QString withProvider(QString text, const QString& provider) {
    return text.replace(QStringLiteral("{{provider}}"), provider);
}

std::optional<QString> optionalText(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return QString::fromStdString(*text);
}

/// The value of the first query item named exactly "code"; an item without "=" has no value.
std::optional<QString> codeOf(const QUrl& url) {
    if (!url.isValid() || !url.hasQuery()) {
        return std::nullopt;
    }
    // The query is split while still encoded, so an escaped "&" or "=" inside a value does not cut
    // it: "code=a%26b" gives "a&b".
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        // The name is decoded before it is compared, so "c%6Fde" counts as "code" too.
        const QString name = QUrl::fromPercentEncoding((equals < 0 ? item : item.left(equals)).toUtf8());
        if (name != QLatin1String("code")) {
            continue;
        }
        // A bare "code" ends the search; a later "code=x" is not looked at.
        if (equals < 0) {
            return std::nullopt;
        }
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

}  // namespace

QString dutchMessage(OAuthErrorCode code) {
    switch (code) {
    case OAuthErrorCode::codeInvalidOrConsumed:
        return copy("mac.auth_link_used");
    case OAuthErrorCode::invalidState:
    case OAuthErrorCode::stateInvalidOrExpired:
        return copy("mac.auth_session_expired");
    case OAuthErrorCode::emailNotVerified:
        return copy("mac.auth_email_unverified");
    case OAuthErrorCode::accountExistsOtherProvider:
        return copy("mac.auth_account_exists");
    case OAuthErrorCode::inviteEmailMismatch:
        return copy("mac.auth_invite_other_email");
    case OAuthErrorCode::linkTokenExpired:
        return copy("mac.auth_link_expired");
    case OAuthErrorCode::accountLinkLegacyFlow:
        return copy("mac.auth_check_mail_link");
    case OAuthErrorCode::oauthFailed:
        return copy("mac.auth_failed_retry");
    case OAuthErrorCode::consumeFailed:
        return copy("mac.auth_not_completed");
    case OAuthErrorCode::sessionDataMissing:
    case OAuthErrorCode::sessionBuildFailed:
        return copy("mac.auth_session_setup_failed");
    // Leaves the switch for the generic text, which a value outside the listed ones gets as well.
    case OAuthErrorCode::unknown:
        break;
    }
    return copy("mac.auth_generic_error");
}

// The most specific text wins: the message that came with the error, then the text key set here,
// then the general text for the code.
QString shownMessage(const OAuthLastError& error) {
    if (error.message) return *error.message;
    if (error.textKey) return copy(error.textKey->toStdString());
    return dutchMessage(error.code);
}

// Only the scheme comes from the configuration; host and path keep the defaults of
// `CallbackAddress`.
OAuthController::CallbackAddress OAuthController::callbackAddress(const AppConfig& config) {
    CallbackAddress address;
    address.scheme = QString::fromStdString(config.oauthCallbackScheme());
    return address;
}

OAuthController::OAuthController(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), overlay_(deps_.windows) {
    // The destructor does not take the handler back, so it holds a `QPointer` and does nothing
    // once this object is gone.
    OAuthURLRouter::shared().setHandler([self = QPointer<OAuthController>(this)](const QString& url) {
        if (self) {
            self->handleCallback(url);
        }
    });
}

OAuthController::~OAuthController() = default;

void OAuthController::setOutcomeHandler(std::function<void(const OAuthOutcome&)> handler) {
    outcomeHandler_ = std::move(handler);
}

// `work` runs on a pool thread and must bring what it needs as copies instead of reading members;
// `then` is queued to the controller's thread and may change state there. `then` does not run when
// the controller is gone by that time, so a `done` callback inside it is not called either.
template <typename Result>
void OAuthController::inBackground(std::function<Result()> work, std::function<void(Result)> then) {
    QThreadPool::globalInstance()->start([self = QPointer<OAuthController>(this), work = std::move(work),
                                          then = std::move(then)]() mutable {
        auto result = std::make_shared<Result>(work());
        if (self.isNull()) {
            return;
        }
        QMetaObject::invokeMethod(self.data(), [self, result, then = std::move(then)]() mutable {
            if (self) {
                then(std::move(*result));
            }
        }, Qt::QueuedConnection);
    });
}

// True from just before the browser is asked to open until the callback is taken up for its
// exchange; preparing and exchanging answer false.
bool OAuthController::isWaitingForCallback() const { return stage_ == Stage::waiting; }

void OAuthController::setLastError(std::optional<OAuthLastError> error) {
    lastError_ = std::move(error);
    emit changed();
}

void OAuthController::setPendingLinkError(std::optional<QString> error) {
    pendingLinkError_ = std::move(error);
    emit changed();
}

void OAuthController::setStatusText(const QString& text) {
    statusText_ = text;
    emit changed();
}

void OAuthController::setInProgress(bool running) {
    isAuthInProgress_ = running;
    emit changed();
}

// Ignored while another flow runs. Otherwise it clears what the last flow left, takes a new flow
// number and gets a preparation from the cache or the service; both ways end in `prepared`. A
// pending link requirement is left in place, because `exchanged` uses it to tell a proof of the
// existing account from an ordinary sign-in.
void OAuthController::start(OAuthProvider provider) {
    if (isAuthInProgress_) {
        return;
    }
    lastError_.reset();
    browserFailed_ = false;
    setInProgress(true);
    consumedCallback_ = false;
    // A verifier of an earlier flow must never meet this flow's code.
    activeVerifier_.reset();
    stage_ = Stage::preparing;
    // Answers carry the number they were started under. If flow 3 is cancelled, `cancelFlow`
    // raises the number to 4 and the next start to 5, so a late answer for 3 is dropped although
    // the stage may be preparing again.
    const quint64 flow = ++flow_;
    if (provider == OAuthProvider::sso) {
        setStatusText(copy("mac.auth_signing_in_sso"));
    } else {
        setStatusText(withProvider(copy("mac.auth_signing_in"), QString::fromUtf8(kavrel::displayName(provider).data())));
    }
    // A kept preparation is handled within this call, so the stage, the flow number and the status
    // text must be set before this point.
    if (auto kept = deps_.prepareCache->consume(provider)) {
        prepared(flow, std::move(*kept));
        return;
    }
    // The copied handle lets the pool thread call the service without reading `deps_`.
    auto service = deps_.authService;
    inBackground<std::expected<PreparedOAuthFlow, AuthError>>(
        [service, provider] { return service->prepareOAuth(provider, std::nullopt); },
        [this, flow](std::expected<PreparedOAuthFlow, AuthError> result) { prepared(flow, std::move(result)); });
}

void OAuthController::prepared(quint64 flow, std::expected<PreparedOAuthFlow, AuthError> result) {
    // Cancelled, failed or replaced meanwhile: the preparation belongs to no running flow.
    if (flow != flow_ || stage_ != Stage::preparing) {
        return;
    }
    if (!result) {
        finishWithError(OAuthErrorCode::oauthFailed, QStringLiteral("mac.auth_start_failed"));
        return;
    }
    const QString address = QString::fromStdString(result->authorizeURL);
    // Checked here although the opener checks too: a refusal by the opener would only report that
    // no browser opened and leave the flow waiting, while this one ends it with an error.
    if (!BrowserOpener::isPermitted(address)) {
        deps_.logger->warn("browser sign-in address refused: not https");
        finishWithError(OAuthErrorCode::oauthFailed, QStringLiteral("mac.auth_start_failed"));
        return;
    }
    // The verifier and the stage are set before the browser opens. A callback is accepted only
    // while waiting and needs the verifier, and the opener may report a failure at once, which
    // `browserDidNotOpen` ignores in any other stage.
    activeVerifier_ = QString::fromStdString(result->codeVerifier);
    stage_ = Stage::waiting;
    overlay_.show(statusText_, copy("mac.auth_browser_hint"), [self = QPointer<OAuthController>(this)] {
        if (self) {
            self->cancelFlow();
        }
    });
    openInBrowser(address, [self = QPointer<OAuthController>(this), flow, address] {
        if (self) {
            self->browserDidNotOpen(flow, address);
        }
    });
}

void OAuthController::openInBrowser(const QString& address, std::function<void()> failed) {
    // Without a handler of its own, a failure only offers the address to the user. External
    // redirects use this: their flow has already ended, so there is no stage to check.
    if (!failed) {
        failed = [self = QPointer<OAuthController>(this), address] {
            if (self && self->deps_.browserDidNotOpen) {
                self->deps_.browserDidNotOpen(address);
            }
        };
    }
    deps_.browser->open(address, std::move(failed));
}

void OAuthController::browserDidNotOpen(quint64 flow, const QString& address) {
    // Only while this flow still waits for its browser: a cancelled or finished one asks nothing.
    if (flow != flow_ || stage_ != Stage::waiting) {
        return;
    }
    deps_.logger->warn("no browser opened for the sign-in; its address is offered to copy");
    // The flow keeps waiting: the address opened by hand still comes back with its code.
    browserFailed_ = true;
    // The overlay stays up with new texts, so the user can still cancel from it.
    overlay_.setTexts(copy("mac.auth_browser_failed"), copy("mac.auth_browser_failed_hint"));
    if (deps_.bringToFront) {
        deps_.bringToFront();
    }
    if (deps_.browserDidNotOpen) {
        deps_.browserDidNotOpen(address);
    }
    emit changed();
}

// Fetches a preparation ahead of time so that `start` can skip the service call. It does nothing
// while the cache holds a value. A failure is dropped without a message, since `start` asks the
// service again when the cache has nothing for it.
void OAuthController::prefetch(OAuthProvider provider) {
    if (deps_.prepareCache->hasValue()) {
        return;
    }
    auto service = deps_.authService;
    auto cache = deps_.prepareCache;
    QThreadPool::globalInstance()->start([service, cache, provider] {
        if (auto flow = service->prepareOAuth(provider, std::nullopt)) {
            cache->store(std::move(*flow));
        }
    });
}

// The checks go from the address to the stage and then to the content. A foreign address is
// dropped silently, and one that arrives at the wrong stage leaves the running flow untouched;
// only a callback accepted while waiting can end the flow with an error.
void OAuthController::handleCallback(const QString& address) {
    const CallbackAddress& expected = deps_.callback;
    // Ours by its scheme, host and path, also when the rest of it cannot be read.
    const QUrl loose(address, QUrl::TolerantMode);
    // The scheme is compared with the raw text, case included; host and path come from the
    // tolerant parse. A damaged query therefore still reaches the strict parse below and ends the
    // flow with an error instead of leaving the user waiting.
    if (!address.startsWith(expected.scheme + QLatin1Char(':')) || !loose.isValid() || loose.host() != expected.host ||
        loose.path() != expected.path) {
        return;
    }
    if (stage_ == Stage::idle) {
        callbackWithoutSignIn();
        return;
    }
    // Tested before the stage, because a second callback during the exchange would otherwise be
    // logged as one that came too early. Once this test is passed, any stage other than waiting is
    // preparing.
    if (consumedCallback_) {
        deps_.logger->warn("duplicate oauth callback ignored");
        return;
    }
    if (stage_ != Stage::waiting) {
        // Still preparing: no browser has been opened for this flow yet.
        deps_.logger->warn("oauth callback ignored: the sign-in has not opened the browser yet");
        return;
    }
    // Marked before anything else happens, so the same address delivered twice starts one
    // exchange. `start` takes the mark back.
    consumedCallback_ = true;
    browserFailed_ = false;  // the address was opened after all, by hand
    if (deps_.bringToFront) {
        deps_.bringToFront();
    }
    const QUrl url(address, QUrl::StrictMode);
    const auto code = url.isValid() ? codeOf(url) : std::nullopt;
    // The size is counted in UTF-8 bytes, not in characters: "é" counts as two. A code of exactly
    // `maxCodeBytes` passes.
    if (!url.isValid() || (code && code->toUtf8().size() > maxCodeBytes)) {
        // The code itself is never logged: it signs in.
        deps_.logger->warn(url.isValid()
                               ? "oauth callback refused: its code is longer than " + std::to_string(maxCodeBytes) + " bytes"
                               : std::string("oauth callback refused: the address is malformed"));
        finishWithError(OAuthErrorCode::codeInvalidOrConsumed);
        return;
    }
    if (!code || !activeVerifier_) {
        finishWithError(OAuthErrorCode::codeInvalidOrConsumed);
        return;
    }
    const QString linking = copy("mac.auth_linking");
    setStatusText(linking);
    overlay_.setTexts(linking, copy("mac.auth_almost_done"));
    stage_ = Stage::exchanging;
    // The flow keeps its number during the exchange; a cancel raises `flow_`, and `exchanged` sees
    // the difference.
    const quint64 flow = flow_;
    auto service = deps_.authService;
    const std::string codeText = code->toStdString();
    const std::string verifier = activeVerifier_->toStdString();
    // The verifier serves one exchange: the work has its own copy and the member is emptied.
    activeVerifier_.reset();
    inBackground<std::expected<OAuthOutcome, AuthError>>(
        [service, codeText, verifier] { return service->exchangeOAuthCode(codeText, verifier); },
        [this, flow](std::expected<OAuthOutcome, AuthError> result) { exchanged(flow, std::move(result)); });
}

void OAuthController::callbackWithoutSignIn() {
    // After a cancel, a restart or a sign-out the browser may still come back: the user is told
    // where the sign-in screen shows its errors, and brought there.
    deps_.logger->warn("oauth callback ignored: no sign-in is waiting for it");
    // Signed in, there is no sign-in screen to tell it on; kept, it would greet a later sign-out.
    if (deps_.isSignedIn && deps_.isSignedIn()) {
        return;
    }
    if (deps_.bringToFront) {
        deps_.bringToFront();
    }
    setLastError(OAuthLastError{OAuthErrorCode::codeInvalidOrConsumed, std::nullopt, std::nullopt,
                                QStringLiteral("mac.auth_callback_not_waiting")});
}

// Sorts the answer of the exchange. A late one is given up, a failed one ends the flow with an
// error, and a good one first closes the flow and is then handed on, or used as proof when a link
// is pending.
void OAuthController::exchanged(quint64 flow, std::expected<OAuthOutcome, AuthError> result) {
    if (flow != flow_ || stage_ != Stage::exchanging) {
        // The user cancelled while the code was exchanged: a session that came back anyway is
        // signed out at the backend rather than installed behind the user's back.
        if (result) {
            // Only a session carries a token that needs signing out; other late outcomes are
            // simply dropped.
            if (const auto* session = result->as<OAuthOutcome::Session>()) {
                auto service = deps_.authService;
                const std::string token = session->session.accessToken;
                QThreadPool::globalInstance()->start([service, token] { service->signOut(token); });
            }
        }
        return;
    }
    if (!result) {
        finishWithError(OAuthErrorCode::oauthFailed, QStringLiteral("mac.auth_failed_retry"));
        return;
    }
    // Closed before the outcome goes out: a handler that starts another sign-in would otherwise be
    // turned away because `isAuthInProgress_` is still set.
    endFlow();
    // With a link pending this session only proves the existing account. It is handed on after the
    // backend confirms the link, so the method returns here. The callback is empty because the
    // result shows in `pendingLinkError_`.
    if (const auto* session = result->as<OAuthOutcome::Session>(); session && pendingLinkRequirement_) {
        completeLinkFlow(session->session, [] {});
        return;
    }
    if (const auto* link = result->as<OAuthOutcome::AccountLinkRequired>()) {
        // Kept after the flow ends; it goes when the link is confirmed or `clearPendingLink` is
        // called.
        pendingLinkRequirement_ = link->requirement;
        setPendingLinkError(std::nullopt);
    } else if (const auto* error = result->as<OAuthOutcome::Error>()) {
        setLastError(OAuthLastError{error->code, optionalText(error->message), optionalText(error->existingProvider)});
    } else if (const auto* redirect = result->as<OAuthOutcome::ExternalRedirect>()) {
        openInBrowser(QString::fromStdString(redirect->url));
    }
    // Handed on last, so the handler finds the link requirement or the error already set.
    handOn(*result);
}

// Closes a flow whose exchange was answered. The flow number need not change: with the stage idle,
// `prepared` and `exchanged` already turn late answers away. Unlike a cancel or an error, this
// does not bring the window to the front.
void OAuthController::endFlow() {
    stage_ = Stage::idle;
    browserFailed_ = false;
    activeVerifier_.reset();
    isAuthInProgress_ = false;
    statusText_.clear();
    overlay_.hide();
    emit changed();
}

void OAuthController::handOn(const OAuthOutcome& outcome) {
    if (outcomeHandler_) {
        outcomeHandler_(outcome);
    }
}

// Confirms the pending link with `session` as the proof, and hands the session on only when the
// backend accepts it. Without a pending link the session is handed on at once. `done` runs after
// the requirement and the link error have their final values, so a caller can read the result from
// them.
void OAuthController::completeLinkFlow(const AuthSession& session, std::function<void()> done) {
    if (!pendingLinkRequirement_) {
        handOn(OAuthOutcome{OAuthOutcome::Session{session}});
        done();
        return;
    }
    // Copied, because the member can be cleared while the confirmation is under way.
    const AccountLinkRequirement requirement = *pendingLinkRequirement_;
    auto service = deps_.authService;
    using Confirmation = std::expected<AccountLinkConfirmResult, APIError>;
    inBackground<Confirmation>(
        [service, requirement, token = session.accessToken] {
            return service->confirmAccountLink(requirement.linkToken, token);
        },
        [this, session, requirement, service, done = std::move(done)](Confirmation result) {
            std::optional<QString> failure;
            if (!result) {
                failure = copy("onboarding.outcome.account_link.error.generic");
            } else if (result->is<AccountLinkConfirmResult::Success>()) {
                // Cleared before the session is handed on, so the handler no longer sees a pending
                // link.
                pendingLinkRequirement_.reset();
                setPendingLinkError(std::nullopt);
                handOn(OAuthOutcome{OAuthOutcome::Session{session}});
                done();
                return;
            } else if (result->is<AccountLinkConfirmResult::WrongProvider>()) {
                failure = withProvider(copy("mac.auth_wrong_provider"),
                                       displayName(QString::fromStdString(requirement.existingProvider)));
            } else if (result->is<AccountLinkConfirmResult::Expired>()) {
                failure = copy("onboarding.outcome.account_link.error.expired");
            } else if (result->is<AccountLinkConfirmResult::RateLimited>()) {
                failure = copy("onboarding.outcome.account_link.error.rate_limited");
            } else {
                failure = copy("onboarding.outcome.account_link.error.generic");
            }
            // The requirement stays after every kind of failure, so the user can try again from
            // the same screen; only the message changes.
            setPendingLinkError(failure);
            // The proof session is never installed.
            inBackground<bool>([service, token = session.accessToken] {
                service->signOut(token);
                // `inBackground` stores a result and passes it on, so the work cannot return void;
                // the value is ignored.
                return true;
            }, [done](bool) { done(); });
        });
}

// Raising the flow number makes answers still under way stale: a preparation is dropped, and a
// session from a running exchange is signed out in `exchanged`. The cache is emptied too, so the
// next start does not pick up a preparation kept from before the cancel.
void OAuthController::cancelFlow() {
    ++flow_;
    stage_ = Stage::idle;
    browserFailed_ = false;
    activeVerifier_.reset();
    isAuthInProgress_ = false;
    statusText_.clear();
    overlay_.hide();
    deps_.prepareCache->clear();
    if (deps_.bringToFront) {
        deps_.bringToFront();
    }
    emit changed();
    // The outcome is queued, so the handler runs after the caller, such as the overlay's cancel
    // callback, has returned. With a link pending nothing is handed on and the requirement stays
    // for another attempt.
    if (!pendingLinkRequirement_) {
        QMetaObject::invokeMethod(this, [this] { handOn(OAuthOutcome{OAuthOutcome::Cancelled{}}); },
                                  Qt::QueuedConnection);
    }
}

// Ends the flow without handing on an outcome: the error is told through `lastError_` and
// `changed`. A given `textKey` replaces the general text for `code` in `shownMessage`.
void OAuthController::finishWithError(OAuthErrorCode code, std::optional<QString> textKey) {
    stage_ = Stage::idle;
    browserFailed_ = false;
    activeVerifier_.reset();
    isAuthInProgress_ = false;
    statusText_.clear();
    overlay_.hide();
    if (deps_.bringToFront) {
        deps_.bringToFront();
    }
    lastError_ = OAuthLastError{code, std::nullopt, std::nullopt, std::move(textKey)};
    emit changed();
}

// Starts a normal browser flow with the provider the account already uses; the requirement still
// being set is what makes `exchanged` treat the result as proof.
void OAuthController::startLinkOAuth() {
    if (!pendingLinkRequirement_) {
        return;
    }
    const auto provider = oauthProvider(QString::fromStdString(pendingLinkRequirement_->existingProvider));
    // An account that uses "password", for example, has no browser provider and gets an error
    // here; `linkWithPassword` serves it.
    if (!provider) {
        setPendingLinkError(copy("onboarding.outcome.account_link.error.unsupported_provider"));
        return;
    }
    setPendingLinkError(std::nullopt);
    deps_.prepareCache->clear();
    start(*provider);
}

// Signs in with the password and uses that session as the proof. `done` gets the text to show on a
// failure and nothing on success.
void OAuthController::linkWithPassword(const QString& password, std::function<void(std::optional<QString>)> done) {
    if (!pendingLinkRequirement_) {
        done(copy("mac.auth_link_session_expired"));
        return;
    }
    auto service = deps_.authService;
    // The address comes from the requirement, not from the caller, so the proof is for the account
    // to be linked.
    const std::string email = pendingLinkRequirement_->email;
    using SignIn = std::expected<AuthSession, AuthFailure>;
    inBackground<SignIn>([service, email, secret = password.toStdString()] { return service->signIn(email, secret); },
                         [this, done = std::move(done)](SignIn result) {
                             if (!result) {
                                 if (isAuthError(result.error(), AuthError::Kind::rateLimited)) {
                                     done(copy("onboarding.outcome.account_link.error.rate_limited"));
                                 } else if (isAuthError(result.error(), AuthError::Kind::invalidCredentials)) {
                                     done(copy("onboarding.outcome.account_link.error.invalid_credentials"));
                                 } else {
                                     done(copy("onboarding.outcome.account_link.error.generic"));
                                 }
                                 return;
                             }
                             // Read when `done` runs, not when the lambda is made: by then
                             // `completeLinkFlow` has set the error of this attempt, or cleared it
                             // on success.
                             completeLinkFlow(*result, [this, done] { done(pendingLinkError_); });
                         });
}

void OAuthController::clearPendingLink() {
    pendingLinkRequirement_.reset();
    setPendingLinkError(std::nullopt);
}

void OAuthController::switchToProvider(const std::optional<QString>& name) {
    setLastError(std::nullopt);
    deps_.prepareCache->clear();
    // Only "google", in any letter case, selects Google; another name or none at all selects
    // Microsoft.
    if (name && name->toLower() == QLatin1String("google")) {
        start(OAuthProvider::google);
    } else {
        start(OAuthProvider::microsoft);
    }
}

QString OAuthController::displayName(const QString& providerName) {
    const QString lower = providerName.toLower();
    if (lower == QLatin1String("google")) {
        return copy("onboarding.referral.opt.google");
    }
    if (lower == QLatin1String("microsoft") || lower == QLatin1String("azure") || lower == QLatin1String("aad")) {
        return QStringLiteral("Microsoft");
    }
    if (lower == QLatin1String("password") || lower == QLatin1String("email")) {
        return copy("mac.auth_email_password");
    }
    // An unknown name is shown as it was received.
    return providerName;
}

// Accepts the same provider names as `displayName`, except that "password" and "email" give
// nothing, since neither is a browser sign-in.
std::optional<OAuthProvider> OAuthController::oauthProvider(const QString& providerName) {
    const QString lower = providerName.toLower();
    if (lower == QLatin1String("google")) {
        return OAuthProvider::google;
    }
    if (lower == QLatin1String("microsoft") || lower == QLatin1String("azure") || lower == QLatin1String("aad")) {
        return OAuthProvider::microsoft;
    }
    return std::nullopt;
}

}  // namespace kavrel
