#pragma once

#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The report-template operations over the backend's tables "prompt_templates",
/// "prompt_template_team_access" and "teams" and its generation function. No state of its own.
class LiveTemplateService final : public TemplateService {
public:
    LiveTemplateService(std::shared_ptr<SupabaseRestClient> rest, std::shared_ptr<SupabaseFunctionClient> functions);

    std::expected<std::vector<PromptTemplate>, TemplateFailure> listTemplates(std::string_view language) override;
    std::expected<std::vector<SubTeam>, TemplateFailure> listSubTeams(
        const std::optional<std::string>& organizationId) override;
    std::expected<PromptTemplate, TemplateFailure> saveTemplate(const TemplateBuilderConfig& config,
                                                                const std::optional<std::string>& existingId,
                                                                const std::optional<std::string>& organizationId) override;
    std::expected<void, TemplateFailure> requestGeneration(std::string_view templateId) override;
    std::expected<void, TemplateFailure> retryTemplateAccess(const TemplateAccessChange& change) override;
    std::expected<void, TemplateFailure> deleteTemplate(std::string_view id) override;
    std::expected<PromptTemplate, TemplateFailure> duplicateTemplate(
        const PromptTemplate& original, const std::optional<std::string>& organizationId) override;
    std::expected<void, TemplateFailure> setDefaultTemplate(const std::optional<std::string>& id) override;

    /// One row of "prompt_templates" as a record; never fails: a missing or mistyped key takes
    /// its default, unreadable builder settings leave the template without them.
    static PromptTemplate parseTemplate(const nlohmann::json& row);

private:
    /// Makes the group access rows of a template match `teamIds`: the new rows are written
    /// before the others are removed, so a failure never leaves the template with less access
    /// than before. False when any step failed.
    bool rewriteAccess(const TemplateAccessChange& change);

    std::shared_ptr<SupabaseRestClient> rest_;
    std::shared_ptr<SupabaseFunctionClient> functions_;
};

}  // namespace kavrel
