/*
 * Keeps a UI-thread copy of the controller's status and turns its resend cool-down into whole
 * seconds. Once attach has made the controller, its status reports and the first query both end in
 * applyStatus, which updates the countdown and its timer before telling listeners. Requests run as
 * background calls that hold their own reference to the controller and hand the outcome to the
 * caller's callback. Without a controller they report success at once.
 */
#include "Kavrel/Features/Settings/EmailChangeViewModel.hpp"

#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "KavrelCore/Account/EmailChangeController.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"

#include <QTimer>

#include <cmath>

namespace kavrel {

EmailChangeViewModel::EmailChangeViewModel(QObject* parent) : QObject(parent) {}

EmailChangeViewModel::~EmailChangeViewModel() {
    // The controller's callbacks hold copies of the receiver and test its target for null before
    // they touch the model, so it is cleared before anything else is taken down.
    receiver_.clear();
    if (controller_) controller_->stopPolling();
}

bool EmailChangeViewModel::isTimerRunning() const { return cooldownTimer_ && cooldownTimer_->isActive(); }

void EmailChangeViewModel::attach(AppEnvironment& env) {
    attach(env.emailChangeService(), env.clock(), env.sessionManager());
}

void EmailChangeViewModel::attach(std::shared_ptr<EmailChangeService> service, std::shared_ptr<Clock> clock,
                                  std::weak_ptr<SessionManager> session) {
    // A second call keeps the existing controller together with its status and callbacks.
    if (controller_) return;
    const WeakReceiver receiver = receiver_;
    // The callback holds the session weakly, so the controller does not keep it alive. If the
    // session is gone, the refresh is skipped and the new address is still reported.
    controller_ = EmailChangeController::create(
        std::move(service), std::move(clock), [session, receiver](const std::string& address) {
            // The session carries the sign-in address: refresh it, then show the new one.
            if (auto manager = session.lock()) (void)manager->refreshSession();
            receiver.post([receiver, address] {
                auto* model = receiver.target<EmailChangeViewModel>();
                if (model && model->onConfirmed) model->onConfirmed(address);
            });
        });
    // Registered before the first query, so that a status reported during that query is not
    // missed.
    controller_->onStatusChange([receiver](const EmailChangeStatus& status) {
        receiver.post([receiver, status] {
            if (auto* model = receiver.target<EmailChangeViewModel>()) model->applyStatus(status);
        });
    });
    // The copy keeps the controller alive until the background work has finished, even if this
    // object goes first.
    auto controller = controller_;
    BackgroundCall::start(
        this,
        [controller] {
            (void)controller->refreshStatus();
            controller->startPollingIfNeeded();
        },
        [this, controller] { applyStatus(controller->currentStatus()); });
}

// Listeners read the countdown along with the status, as a newly built banner does, so the signal
// comes last. The cool-down is recomputed for an equal status too, since it can change on its own.
void EmailChangeViewModel::applyStatus(EmailChangeStatus status) {
    const bool changed = status != status_;
    status_ = std::move(status);
    tickCooldown();
    syncCooldownTimer();
    if (changed) emit statusChanged();
}

void EmailChangeViewModel::tickCooldown() {
    const double remaining = controller_ ? controller_->resendCooldownRemaining() : 0;
    // The fraction is dropped: 59.8 seconds left count as 59. A tick that gives the same whole
    // number as before emits nothing.
    const int whole = static_cast<int>(std::trunc(remaining));
    if (whole == cooldownRemaining_) return;
    cooldownRemaining_ = whole;
    emit cooldownChanged();
}

// The timer exists only while an address is pending and keeps ticking after the count has reached
// 0. Going from one pending address to another keeps the same timer.
void EmailChangeViewModel::syncCooldownTimer() {
    if (status_.pendingEmail) {
        if (cooldownTimer_) return;
        cooldownTimer_ = new QTimer(this);
        cooldownTimer_->setInterval(1000);
        connect(cooldownTimer_, &QTimer::timeout, this, &EmailChangeViewModel::tickCooldown);
        cooldownTimer_->start();
        return;
    }
    if (!cooldownTimer_) return;
    cooldownTimer_->stop();
    cooldownTimer_->deleteLater();
    cooldownTimer_ = nullptr;
}

void EmailChangeViewModel::start(const std::string& newEmail, const std::optional<std::string>& password,
                                 std::function<void(Result)> done) {
    // Remembered before the controller is checked, so that resend has an address even while no
    // status names a pending one.
    lastRequestedEmail_ = newEmail;
    if (!controller_) {
        if (done) done({});
        return;
    }
    auto controller = controller_;
    BackgroundCall::start<Result>(
        this, [controller, newEmail, password] { return controller->start(newEmail, password); },
        [done = std::move(done)](Result result) {
            if (done) done(std::move(result));
        });
}

void EmailChangeViewModel::resend(const std::optional<std::string>& password, std::function<void(Result)> done) {
    // The pending address wins over the one last requested here, which only fills in when the
    // status has none.
    const auto address = status_.pendingEmail ? status_.pendingEmail : lastRequestedEmail_;
    if (!address || !controller_) {
        if (done) done({});
        return;
    }
    auto controller = controller_;
    BackgroundCall::start<Result>(
        this, [controller, email = *address, password] { return controller->resend(email, password); },
        [done = std::move(done)](Result result) {
            if (done) done(std::move(result));
        });
}

void EmailChangeViewModel::cancel(std::function<void(bool)> done) {
    if (!controller_) {
        if (done) done(true);
        return;
    }
    auto controller = controller_;
    // Only success or failure is passed on; the error itself stays behind on the worker.
    BackgroundCall::start<bool>(
        this, [controller] { return controller->cancel().has_value(); },
        [done = std::move(done)](bool cancelled) {
            if (done) done(cancelled);
        });
}

}  // namespace kavrel
