/*
 * Gives the settings tests two in-memory services whose answers can be held back and chosen.
 * Sending an address change or updating a profile first waits at the public gate and then takes
 * the service's lock to record the call and answer. Because the gate comes before the lock, a call
 * that is held up does not block status(), sent() or loadProfile().
 */
#pragma once

#include "KavrelCore/Account/EmailChangeService.hpp"
#include "KavrelCore/Account/ProfileService.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// Lets a fake's call wait until the test opens it.
class Gate {
public:
    // Stops only calls that reach pass() from now on; one that is already through carries on.
    void close() {
        std::lock_guard guard(lock_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        // Wakes all waiting calls, after the lock is released so that they can take it at once.
        // The gate then stays open until the next close().
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock guard(lock_);
        // Returns at once when the gate is open, and the condition guards against spurious
        // wake-ups. The calling thread is blocked meanwhile, so open() has to come from another
        // one.
        changed_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
};

/// The backend of an address change, scripted: records what is sent and answers as told.
class ScriptedEmailChangeService final : public EmailChangeService {
public:
    struct Sent {
        std::string email;
        std::optional<std::string> password;
    };

    explicit ScriptedEmailChangeService(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    std::expected<void, EmailChangeError> sendEmailChange(const std::string& newEmail,
                                                          const std::optional<std::string>& password) override {
        gate.pass();
        std::lock_guard guard(lock_);
        // Recorded before the error is looked at, so sent() lists refused requests too.
        sent_.push_back({newEmail, password});
        if (nextError_) {
            auto error = *nextError_;
            // An error is used once: after one failNextSend, the first send fails and the second
            // succeeds.
            nextError_.reset();
            return std::unexpected(error);
        }
        status_.pendingEmail = newEmail;
        status_.sentAt = clock_->now();
        return {};
    }
    std::expected<EmailChangeStatus, APIError> status() override {
        std::lock_guard guard(lock_);
        return status_;
    }
    std::expected<void, EmailChangeFailure> cancel() override {
        std::lock_guard guard(lock_);
        status_ = EmailChangeStatus::none();
        return {};
    }

    void failNextSend(EmailChangeErrorCode code) {
        std::lock_guard guard(lock_);
        nextError_ = EmailChangeError{code, std::nullopt};
    }
    std::vector<Sent> sent() const {
        std::lock_guard guard(lock_);
        return sent_;
    }

    Gate gate;

private:
    std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    std::vector<Sent> sent_;
    std::optional<EmailChangeError> nextError_;
    EmailChangeStatus status_;
};

/// A profile store that keeps the name it is given, or refuses.
class ScriptedProfileService final : public ProfileService {
public:
    explicit ScriptedProfileService(UserProfile profile) : profile_(std::move(profile)) {}

    std::expected<UserProfile, APIError> loadProfile() override {
        std::lock_guard guard(lock_);
        return profile_;
    }
    std::expected<UserProfile, APIError> updateProfile(const std::optional<std::string>& fullName,
                                                       const std::optional<std::string>&,
                                                       const std::optional<std::string>&) override {
        gate.pass();
        std::lock_guard guard(lock_);
        // Counted before the refusal, so a refused update counts as well.
        ++updates;
        if (refuse) return std::unexpected(APIError::http(500, std::nullopt, std::string("refused")));
        // No name given means the stored one stays.
        if (fullName) profile_.fullName = fullName;
        return profile_;
    }

    Gate gate;
    // Atomic because tests use these two directly, without the lock.
    std::atomic<bool> refuse = false;
    std::atomic<int> updates = 0;

private:
    std::mutex lock_;
    UserProfile profile_;
};

}  // namespace kavrel::test
