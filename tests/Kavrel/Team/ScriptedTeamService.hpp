/*
 * Puts a scriptable layer in front of another team service. Each overridden operation passes its
 * own method name as key to run(), which counts the call, looks up a scripted failure and a hold
 * under the lock, takes its answer from the failure or the work, and sleeps if the call is held.
 * The work runs without the lock, so recording a write takes the lock anew. A held call blocks the
 * thread it runs on, so the release has to come from another thread.
 */
#pragma once

#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// A team service over another one that a test can script: an operation fails with a given
/// failure, calls can be held back until the test lets them go, and the writes are recorded with
/// their arguments. Every call is counted. A held call computes its answer first, then waits (so a
/// held read answers the data of before the hold); a failing one answers its failure and changes
/// nothing.
class ScriptedTeamService final : public TeamWorkspaceService {
public:
    struct BrandingWrite {
        std::optional<std::string> name, brandName, brandColor, brandFont, brandLogoUrl;
    };
    // Owns copies of the id and name, because the views passed to updateSubTeam() may point at
    // text that is gone when the test reads the log.
    struct SubTeamWrite {
        std::string id, name;
        OptionalChange brandColor, brandLogoUrl;
    };
    struct Upload {
        std::string organizationId, subPath, contentType;
    };

    // `inner` must not be null: the operations call it unchecked unless a failure or a branding is
    // scripted.
    explicit ScriptedTeamService(std::shared_ptr<TeamWorkspaceService> inner) : inner_(std::move(inner)) {}

    // Stays in force until succeed(); a second failure for the same operation replaces the first.
    // The key has to be the exact method name, as any other string is stored without effect.
    void fail(const std::string& operation, TeamFailure failure) {
        std::lock_guard guard(lock_);
        failures_.insert_or_assign(operation, std::move(failure));
    }
    void succeed(const std::string& operation) {
        std::lock_guard guard(lock_);
        failures_.erase(operation);
    }
    /// Every call of `operation` waits until `release(operation)`.
    void hold(const std::string& operation) {
        std::lock_guard guard(lock_);
        holds_[operation].every = true;
    }
    /// Only the next call of `operation` waits until `release(operation)`.
    void holdNext(const std::string& operation) {
        std::lock_guard guard(lock_);
        holds_[operation].next = true;
    }
    // Lets go the calls that wait now and ends a hold that no call has met yet. Releasing ahead of
    // a hold lets nothing through later, since a held call compares with the counter it finds on
    // entry.
    void release(const std::string& operation) {
        {
            std::lock_guard guard(lock_);
            releaseLocked(holds_[operation]);
        }
        // One condition variable serves all operations, so waking a single waiter could pick one
        // whose own counter has not moved and leave the right one asleep.
        released_.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard guard(lock_);
            for (auto& [operation, hold] : holds_) releaseLocked(hold);
        }
        released_.notify_all();
    }
    void holdBranding() { hold("organizationBranding"); }
    void releaseBranding() { release("organizationBranding"); }
    /// The branding answered in place of the inner service's.
    void setBranding(OrgBranding branding) {
        // A failure scripted for organizationBranding still wins over this value, because run()
        // then skips the work that reads it.
        std::lock_guard guard(lock_);
        branding_ = std::move(branding);
    }

    // Counted on entry, so failed and still waiting calls are included; an operation not called
    // yet gives 0.
    int calls(const std::string& operation) const {
        std::lock_guard guard(lock_);
        const auto found = calls_.find(operation);
        return found == calls_.end() ? 0 : found->second;
    }
    std::vector<BrandingWrite> brandingWrites() const {
        std::lock_guard guard(lock_);
        return brandingWrites_;
    }
    std::vector<SubTeamWrite> subTeamWrites() const {
        std::lock_guard guard(lock_);
        return subTeamWrites_;
    }
    std::vector<Upload> uploads() const {
        std::lock_guard guard(lock_);
        return uploads_;
    }
    std::vector<std::string> removals() const {
        std::lock_guard guard(lock_);
        return removals_;
    }
    // The invites of the last createTeamOrganization() whose work ran; a new call replaces them,
    // while the write logs grow.
    std::vector<std::string> createdWith() const {
        std::lock_guard guard(lock_);
        return createdWith_;
    }

    std::expected<std::optional<Workspace>, TeamFailure> currentWorkspace() override {
        return run("currentWorkspace", [&] { return inner_->currentWorkspace(); });
    }
    std::expected<std::vector<TeamMember>, TeamFailure> listMembers() override {
        return run("listMembers", [&] { return inner_->listMembers(); });
    }
    std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() override {
        return run("listPendingInvites", [&] { return inner_->listPendingInvites(); });
    }
    std::expected<TeamInvite, TeamFailure> invite(std::string_view email, OrgRole role) override {
        return run("invite", [&] { return inner_->invite(email, role); });
    }
    std::expected<void, TeamFailure> revokeInvite(std::string_view id) override {
        return run("revokeInvite", [&] { return inner_->revokeInvite(id); });
    }
    std::expected<void, TeamFailure> removeMember(std::string_view userId) override {
        return run("removeMember", [&] { return inner_->removeMember(userId); });
    }
    std::expected<void, TeamFailure> changeRole(std::string_view userId, OrgRole role) override {
        return run("changeRole", [&] { return inner_->changeRole(userId, role); });
    }
    std::expected<std::string, TeamFailure> inviteLink() override {
        return run("inviteLink", [&] { return inner_->inviteLink(); });
    }
    std::expected<void, TeamFailure> updateWorkspaceName(std::string_view name) override {
        return run("updateWorkspaceName", [&] { return inner_->updateWorkspaceName(name); });
    }
    std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view name, std::string_view organizationId) override {
        return run("createSubTeam", [&] { return inner_->createSubTeam(name, organizationId); });
    }
    std::expected<void, TeamFailure> updateSubTeam(std::string_view id, std::string_view name,
                                                   const OptionalChange& brandColor,
                                                   const OptionalChange& brandLogoUrl) override {
        return run("updateSubTeam", [&] {
            // Recorded ahead of the inner call, so a write the inner service refuses is in the log
            // too. One with a scripted failure is not, as this lambda then does not run.
            record(subTeamWrites_, {std::string(id), std::string(name), brandColor, brandLogoUrl});
            return inner_->updateSubTeam(id, name, brandColor, brandLogoUrl);
        });
    }
    std::expected<void, TeamFailure> deleteSubTeam(std::string_view id) override {
        return run("deleteSubTeam", [&] { return inner_->deleteSubTeam(id); });
    }
    std::expected<OrgBranding, TeamFailure> organizationBranding(std::string_view organizationId) override {
        return run("organizationBranding", [&]() -> std::expected<OrgBranding, TeamFailure> {
            {
                std::lock_guard guard(lock_);
                if (branding_) return *branding_;
            }
            return inner_->organizationBranding(organizationId);
        });
    }
    std::expected<void, TeamFailure> updateOrgBranding(std::string_view organizationId,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& brandName,
                                                       const std::optional<std::string>& brandColor,
                                                       const std::optional<std::string>& brandFont,
                                                       const std::optional<std::string>& brandLogoUrl) override {
        return run("updateOrgBranding", [&] {
            record(brandingWrites_, {name, brandName, brandColor, brandFont, brandLogoUrl});
            return inner_->updateOrgBranding(organizationId, name, brandName, brandColor, brandFont, brandLogoUrl);
        });
    }
    std::expected<std::string, TeamFailure> uploadLogo(std::string_view organizationId, std::string_view subPath,
                                                       const std::vector<std::uint8_t>& data,
                                                       std::string_view contentType) override {
        return run("uploadLogo", [&] {
            record(uploads_, {std::string(organizationId), std::string(subPath), std::string(contentType)});
            return inner_->uploadLogo(organizationId, subPath, data, contentType);
        });
    }
    std::expected<void, TeamFailure> removeLogo(std::string_view organizationId, std::string_view subPath) override {
        return run("removeLogo", [&] {
            record(removals_, std::string(subPath));
            return inner_->removeLogo(organizationId, subPath);
        });
    }
    std::expected<void, TeamFailure> updateMember(std::string_view userId, const OptionalChange& subTeamId) override {
        return run("updateMember", [&] { return inner_->updateMember(userId, subTeamId); });
    }
    std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(
        std::string_view orgName, const std::vector<std::string>& invites) override {
        return run("createTeamOrganization", [&] {
            {
                std::lock_guard guard(lock_);
                createdWith_ = invites;
            }
            return inner_->createTeamOrganization(orgName, invites);
        });
    }

private:
    // Kept per operation. The flags decide whether a new call waits, the counter when a waiting
    // one may go, so clearing the flags alone would let nobody go.
    struct Hold {
        bool every = false;
        bool next = false;
        std::uint64_t releases = 0;  // a held call waits until this moves
    };

    static void releaseLocked(Hold& hold) {
        hold.every = hold.next = false;
        ++hold.releases;
    }

    // Takes lock_ itself, so it may only be called where this thread does not hold it, as in the
    // work of run(); std::mutex cannot be locked twice by one thread. A braced list works as the
    // entry because its type is then deduced from the log alone.
    template <typename Entry>
    void record(std::vector<Entry>& log, Entry entry) {
        std::lock_guard guard(lock_);
        log.push_back(std::move(entry));
    }

    template <typename Work>
    auto run(const std::string& operation, Work work) -> decltype(work()) {
        std::optional<TeamFailure> failure;
        std::optional<std::uint64_t> heldUntil;
        {
            // Failure and hold are read in one locked step and copied out, so a later fail() or
            // succeed() cannot change what this call answers.
            std::lock_guard guard(lock_);
            ++calls_[operation];
            if (const auto found = failures_.find(operation); found != failures_.end()) failure = found->second;
            if (const auto found = holds_.find(operation);
                found != holds_.end() && (found->second.every || found->second.next)) {
                // Used up by the first call to get here, even one that fails, so a second call
                // passes unless `every` is set.
                found->second.next = false;
                // The number on entry is what the wait compares with: entered at 2, the call goes
                // on once the counter is 3, even if that release came while the work was still
                // running.
                heldUntil = found->second.releases;
            }
        }
        // Runs without the lock because the work may take it, and before the wait, so the inner
        // service has done its part while the answer is still held back.
        auto answer = failure ? decltype(work())(std::unexpected(*failure)) : work();
        if (heldUntil) {
            std::unique_lock guard(lock_);
            // The counter is checked again after each wake, as another operation's release or a
            // spurious wake also ends the sleep. There is no time limit: without a release the
            // thread stays here.
            released_.wait(guard, [&] { return holds_[operation].releases != *heldUntil; });
        }
        return answer;
    }

    std::shared_ptr<TeamWorkspaceService> inner_;
    mutable std::mutex lock_;
    std::condition_variable released_;
    std::map<std::string, Hold> holds_;
    std::optional<OrgBranding> branding_;
    std::map<std::string, TeamFailure> failures_;
    std::map<std::string, int> calls_;
    std::vector<BrandingWrite> brandingWrites_;
    std::vector<SubTeamWrite> subTeamWrites_;
    std::vector<Upload> uploads_;
    std::vector<std::string> createdWith_;
    std::vector<std::string> removals_;
};

}  // namespace kavrel::test
