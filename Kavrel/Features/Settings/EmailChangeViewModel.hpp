#pragma once

#include "Kavrel/Model/MainThread.hpp"
#include "KavrelCore/Account/EmailChangeError.hpp"
#include "KavrelCore/Account/EmailChangeStatus.hpp"

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace kavrel {

class AppEnvironment;
class Clock;
class EmailChangeController;
class EmailChangeService;
class SessionManager;

/// The profile page's view of a change of sign-in address: the controller's last status and a
/// per-second countdown of the resend cool-down, on the UI thread. Made with the page, attached
/// to the environment once; the controller's blocking calls run on worker threads and answer
/// on the UI thread.
class EmailChangeViewModel final : public QObject {
    Q_OBJECT
public:
    using Result = std::expected<void, EmailChangeError>;

    explicit EmailChangeViewModel(QObject* parent = nullptr);
    ~EmailChangeViewModel() override;

    const EmailChangeStatus& status() const { return status_; }
    int cooldownRemaining() const { return cooldownRemaining_; }
    bool isAttached() const { return controller_ != nullptr; }
    const std::shared_ptr<EmailChangeController>& controller() const { return controller_; }
    /// True while the per-second countdown timer runs.
    bool isTimerRunning() const;

    /// Called on the UI thread with the new address once a pending change was confirmed.
    std::function<void(const std::string& address)> onConfirmed;

    /// Makes the controller over the environment's service and clock, the first time only;
    /// then asks for the current status and polls while a change is pending.
    void attach(AppEnvironment& env);
    /// The same over the given parts: a confirmed change refreshes `session`.
    void attach(std::shared_ptr<EmailChangeService> service, std::shared_ptr<Clock> clock,
                std::weak_ptr<SessionManager> session);
    /// Sends the change; `done` gets the outcome (success without a controller).
    void start(const std::string& newEmail, const std::optional<std::string>& password, std::function<void(Result)> done);
    /// Sends the pending (or last requested) address again; nothing to send is a success.
    void resend(const std::optional<std::string>& password, std::function<void(Result)> done);
    /// Withdraws the pending change; `done` tells whether that worked.
    void cancel(std::function<void(bool)> done);

    /// Recomputes the countdown from the controller's clock.
    void tickCooldown();

signals:
    void statusChanged();
    void cooldownChanged();

private:
    void applyStatus(EmailChangeStatus status);
    void syncCooldownTimer();

    EmailChangeStatus status_;
    int cooldownRemaining_ = 0;
    std::shared_ptr<EmailChangeController> controller_;
    QTimer* cooldownTimer_ = nullptr;
    std::optional<std::string> lastRequestedEmail_;
    WeakReceiver receiver_{this};
};

}  // namespace kavrel
