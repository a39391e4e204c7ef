#pragma once

#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kavrel::test {

/// A team service over another one that a test can script: an operation fails with a given
/// failure, the branding answer can be held back until the test lets it go, and the writes are
/// recorded with their arguments.
class ScriptedTeamService final : public TeamWorkspaceService {
public:
    struct BrandingWrite {
        std::optional<std::string> name, brandName, brandColor, brandFont, brandLogoUrl;
    };
    struct SubTeamWrite {
        std::string id, name;
        OptionalChange brandColor, brandLogoUrl;
    };
    struct Upload {
        std::string organizationId, subPath, contentType;
    };

    explicit ScriptedTeamService(std::shared_ptr<TeamWorkspaceService> inner) : inner_(std::move(inner)) {}

    void fail(const std::string& operation, TeamFailure failure) {
        std::lock_guard guard(lock_);
        failures_.insert_or_assign(operation, std::move(failure));
    }
    void succeed(const std::string& operation) {
        std::lock_guard guard(lock_);
        failures_.erase(operation);
    }
    /// Calls of `operation` wait until `release(operation)`.
    void hold(const std::string& operation) {
        std::lock_guard guard(lock_);
        held_.insert(operation);
    }
    void release(const std::string& operation) {
        {
            std::lock_guard guard(lock_);
            held_.erase(operation);
        }
        released_.notify_all();
    }
    void holdBranding() { hold("organizationBranding"); }
    void releaseBranding() { release("organizationBranding"); }
    void setBranding(OrgBranding branding) {
        std::lock_guard guard(lock_);
        branding_ = std::move(branding);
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
    int calls(const std::string& operation) const {
        std::lock_guard guard(lock_);
        const auto found = calls_.find(operation);
        return found == calls_.end() ? 0 : found->second;
    }

    std::expected<std::optional<Workspace>, TeamFailure> currentWorkspace() override {
        if (auto f = failure("currentWorkspace")) return std::unexpected(*f);
        return inner_->currentWorkspace();
    }
    std::expected<std::vector<TeamMember>, TeamFailure> listMembers() override { return inner_->listMembers(); }
    std::expected<std::vector<TeamInvite>, TeamFailure> listPendingInvites() override {
        return inner_->listPendingInvites();
    }
    std::expected<TeamInvite, TeamFailure> invite(std::string_view email, OrgRole role) override {
        if (auto f = failure("invite")) return std::unexpected(*f);
        return inner_->invite(email, role);
    }
    std::expected<void, TeamFailure> revokeInvite(std::string_view id) override {
        if (auto f = failure("revokeInvite")) return std::unexpected(*f);
        return inner_->revokeInvite(id);
    }
    std::expected<void, TeamFailure> removeMember(std::string_view userId) override {
        if (auto f = failure("removeMember")) return std::unexpected(*f);
        return inner_->removeMember(userId);
    }
    std::expected<void, TeamFailure> changeRole(std::string_view userId, OrgRole role) override {
        if (auto f = failure("changeRole")) return std::unexpected(*f);
        return inner_->changeRole(userId, role);
    }
    std::expected<std::string, TeamFailure> inviteLink() override {
        if (auto f = failure("inviteLink")) return std::unexpected(*f);
        return inner_->inviteLink();
    }
    std::expected<void, TeamFailure> updateWorkspaceName(std::string_view name) override {
        return inner_->updateWorkspaceName(name);
    }
    std::expected<SubTeam, TeamFailure> createSubTeam(std::string_view name, std::string_view organizationId) override {
        if (auto f = failure("createSubTeam")) return std::unexpected(*f);
        return inner_->createSubTeam(name, organizationId);
    }
    std::expected<void, TeamFailure> updateSubTeam(std::string_view id, std::string_view name,
                                                   const OptionalChange& brandColor,
                                                   const OptionalChange& brandLogoUrl) override {
        if (auto f = failure("updateSubTeam")) return std::unexpected(*f);
        {
            std::lock_guard guard(lock_);
            subTeamWrites_.push_back({std::string(id), std::string(name), brandColor, brandLogoUrl});
        }
        return inner_->updateSubTeam(id, name, brandColor, brandLogoUrl);
    }
    std::expected<void, TeamFailure> deleteSubTeam(std::string_view id) override {
        if (auto f = failure("deleteSubTeam")) return std::unexpected(*f);
        return inner_->deleteSubTeam(id);
    }
    std::expected<OrgBranding, TeamFailure> organizationBranding(std::string_view organizationId) override {
        if (auto f = failure("organizationBranding")) return std::unexpected(*f);
        {
            std::lock_guard guard(lock_);
            if (branding_) return *branding_;
        }
        return inner_->organizationBranding(organizationId);
    }
    std::expected<void, TeamFailure> updateOrgBranding(std::string_view organizationId,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& brandName,
                                                       const std::optional<std::string>& brandColor,
                                                       const std::optional<std::string>& brandFont,
                                                       const std::optional<std::string>& brandLogoUrl) override {
        if (auto f = failure("updateOrgBranding")) return std::unexpected(*f);
        {
            std::lock_guard guard(lock_);
            brandingWrites_.push_back({name, brandName, brandColor, brandFont, brandLogoUrl});
        }
        return inner_->updateOrgBranding(organizationId, name, brandName, brandColor, brandFont, brandLogoUrl);
    }
    std::expected<std::string, TeamFailure> uploadLogo(std::string_view organizationId, std::string_view subPath,
                                                       const std::vector<std::uint8_t>& data,
                                                       std::string_view contentType) override {
        if (auto f = failure("uploadLogo")) return std::unexpected(*f);
        {
            std::lock_guard guard(lock_);
            uploads_.push_back({std::string(organizationId), std::string(subPath), std::string(contentType)});
        }
        return inner_->uploadLogo(organizationId, subPath, data, contentType);
    }
    std::expected<void, TeamFailure> removeLogo(std::string_view organizationId, std::string_view subPath) override {
        if (auto f = failure("removeLogo")) return std::unexpected(*f);
        {
            std::lock_guard guard(lock_);
            removals_.push_back(std::string(subPath));
        }
        return inner_->removeLogo(organizationId, subPath);
    }
    std::vector<std::string> removals() const {
        std::lock_guard guard(lock_);
        return removals_;
    }
    std::expected<void, TeamFailure> updateMember(std::string_view userId, const OptionalChange& subTeamId) override {
        return inner_->updateMember(userId, subTeamId);
    }
    std::expected<TeamCreationResult, TeamFailure> createTeamOrganization(
        std::string_view orgName, const std::vector<std::string>& invites) override {
        if (auto f = failure("createTeamOrganization")) return std::unexpected(*f);
        {
            std::lock_guard guard(lock_);
            createdWith_ = invites;
        }
        return inner_->createTeamOrganization(orgName, invites);
    }

    std::vector<std::string> createdWith() const {
        std::lock_guard guard(lock_);
        return createdWith_;
    }

private:
    std::optional<TeamFailure> failure(const std::string& operation) {
        std::unique_lock guard(lock_);
        released_.wait(guard, [&] { return !held_.contains(operation); });
        ++calls_[operation];
        const auto found = failures_.find(operation);
        if (found == failures_.end()) return std::nullopt;
        return found->second;
    }

    std::shared_ptr<TeamWorkspaceService> inner_;
    mutable std::mutex lock_;
    std::condition_variable released_;
    std::set<std::string> held_;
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
