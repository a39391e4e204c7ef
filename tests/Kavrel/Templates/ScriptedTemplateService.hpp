/*
 * Answers template calls from a script that a test sets up beforehand, and hands what the script
 * does not cover to a real mock. A test on one thread holds, fails or releases calls that arrive
 * on another, so the script's state sits behind one mutex and waiting calls sleep on one condition
 * variable. Listings, saves and the other scripted actions have separate failure settings, each
 * used up one call at a time. The saves and the call counters record what was asked, including
 * calls that fail.
 */
#pragma once

#include "KavrelCore/Mocks/MockTemplateService.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// The mock template service with a script on top: a fixed listing, answers that fail, calls
/// held until the test lets them go, and a record of what was asked.
class ScriptedTemplateService final : public TemplateService {
public:
    // Holds copies of the arguments, which the service receives by reference and which may be gone
    // by the time a test looks.
    struct SaveCall {
        TemplateBuilderConfig config;
        std::optional<std::string> existingId;
        std::optional<std::string> organizationId;
    };

    /// The listing every `listTemplates` answers (until changed); none: the mock's own.
    void setListing(std::optional<std::vector<PromptTemplate>> listing) {
        std::lock_guard guard(lock_);
        listing_ = std::move(listing);
    }
    /// The next listings fail, one per entry.
    void failNextLists(int count) {
        std::lock_guard guard(lock_);
        // Adds to what is still outstanding: two calls with 1 and 2 make the next three listings
        // fail.
        failLists_ += count;
    }
    /// The next `listTemplates` waits for `releaseList`, then answers `answer`.
    void holdNextList(std::vector<PromptTemplate> answer) {
        std::lock_guard guard(lock_);
        heldListAnswer_ = std::move(answer);
        holdList_ = true;
    }
    // The release is remembered, so it may come before the held call arrives, which then passes
    // without sleeping. The flag is cleared by the call it lets through, and one release therefore
    // serves one held listing.
    void releaseList() {
        std::lock_guard guard(lock_);
        listReleased_ = true;
        changed_.notify_all();
    }
    /// The next `saveTemplate` waits for `releaseSave`.
    void holdNextSave() {
        std::lock_guard guard(lock_);
        holdSave_ = true;
    }
    // Works as `releaseList` does, with a flag of its own, so releasing a save does not let a held
    // listing go.
    void releaseSave() {
        std::lock_guard guard(lock_);
        saveReleased_ = true;
        changed_.notify_all();
    }
    /// Failures of the next operations of each kind, in order.
    void failNextSave(TemplateFailure failure) {
        std::lock_guard guard(lock_);
        saveFailures_.push_back(std::move(failure));
    }
    void failNextAction(TemplateFailure failure) {
        std::lock_guard guard(lock_);
        actionFailures_.push_back(std::move(failure));
    }

    int listCalls() const { return listCalls_.load(); }
    int actionCalls() const { return actionCalls_.load(); }
    // Returns a copy made under the lock, so a test can go through it while further saves are
    // being recorded.
    std::vector<SaveCall> saves() const {
        std::lock_guard guard(lock_);
        return saves_;
    }

    // The script is tried in a fixed order: a held call first, then a pending failure, then the
    // fixed listing, then the mock. A held call leaves the failure count untouched, so that
    // failure falls to a later listing. While it waits the mutex is released, which lets the test
    // call `releaseList`.
    std::expected<std::vector<PromptTemplate>, TemplateFailure> listTemplates(std::string_view language) override {
        std::unique_lock guard(lock_);
        ++listCalls_;
        if (holdList_) {
            holdList_ = false;
            changed_.wait(guard, [&] { return listReleased_; });
            listReleased_ = false;
            return heldListAnswer_;
        }
        if (failLists_ > 0) {
            --failLists_;
            return std::unexpected(TemplateFailure(APIError::network("offline")));
        }
        if (listing_) return *listing_;
        // The lock is given up before the mock is called, so a slow answer does not block a test
        // that wants to change the script or read the record.
        guard.unlock();
        return mock_.listTemplates(language);
    }
    std::expected<std::vector<SubTeam>, TemplateFailure> listSubTeams(const std::optional<std::string>& id) override {
        return mock_.listSubTeams(id);
    }
    std::expected<PromptTemplate, TemplateFailure> saveTemplate(const TemplateBuilderConfig& config,
                                                                const std::optional<std::string>& existingId,
                                                                const std::optional<std::string>& organizationId) override {
        std::unique_lock guard(lock_);
        // Recorded before any waiting, so a test can see that the save has arrived while it is
        // still held. The failure queue is read after the wait, so a failure added in the meantime
        // still applies to this save.
        saves_.push_back({config, existingId, organizationId});
        if (holdSave_) {
            holdSave_ = false;
            changed_.wait(guard, [&] { return saveReleased_; });
            saveReleased_ = false;
        }
        if (!saveFailures_.empty()) {
            auto failure = std::move(saveFailures_.front());
            saveFailures_.pop_front();
            return std::unexpected(std::move(failure));
        }
        guard.unlock();
        return mock_.saveTemplate(config, existingId, organizationId);
    }
    std::expected<void, TemplateFailure> requestGeneration(std::string_view id) override {
        if (auto failure = nextActionFailure()) return std::unexpected(std::move(*failure));
        return mock_.requestGeneration(id);
    }
    // Goes straight to the mock: it takes no entry from the failure queue and is not counted by
    // `actionCalls`.
    std::expected<void, TemplateFailure> retryTemplateAccess(const TemplateAccessChange& change) override {
        return mock_.retryTemplateAccess(change);
    }
    std::expected<void, TemplateFailure> deleteTemplate(std::string_view id) override {
        if (auto failure = nextActionFailure()) return std::unexpected(std::move(*failure));
        return mock_.deleteTemplate(id);
    }
    std::expected<PromptTemplate, TemplateFailure> duplicateTemplate(const PromptTemplate& original,
                                                                     const std::optional<std::string>& id) override {
        if (auto failure = nextActionFailure()) return std::unexpected(std::move(*failure));
        return mock_.duplicateTemplate(original, id);
    }
    std::expected<void, TemplateFailure> setDefaultTemplate(const std::optional<std::string>& id) override {
        if (auto failure = nextActionFailure()) return std::unexpected(std::move(*failure));
        return mock_.setDefaultTemplate(id);
    }

private:
    // Generating, deleting, duplicating and setting the default share this one queue, so a queued
    // failure hits whichever of them is called next. The call is counted before the queue is
    // looked at, failing or not.
    std::optional<TemplateFailure> nextActionFailure() {
        std::lock_guard guard(lock_);
        ++actionCalls_;
        if (actionFailures_.empty()) return std::nullopt;
        auto failure = std::move(actionFailures_.front());
        actionFailures_.pop_front();
        return failure;
    }

    MockTemplateService mock_;
    // Mutable so that the const `saves` can lock it.
    mutable std::mutex lock_;
    // Shared by held listings and held saves. Releases therefore wake all waiters, and each goes
    // back to sleep unless its own flag is set.
    std::condition_variable changed_;
    std::optional<std::vector<PromptTemplate>> listing_;
    int failLists_ = 0;
    bool holdList_ = false;
    bool listReleased_ = false;
    std::vector<PromptTemplate> heldListAnswer_;
    bool holdSave_ = false;
    bool saveReleased_ = false;
    std::deque<TemplateFailure> saveFailures_;
    std::deque<TemplateFailure> actionFailures_;
    std::vector<SaveCall> saves_;
    std::atomic<int> listCalls_{0};
    std::atomic<int> actionCalls_{0};
};

}  // namespace kavrel::test
