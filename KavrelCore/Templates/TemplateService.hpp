#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"
#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateAccessChange.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"
#include "KavrelCore/Templates/TemplateFailure.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The report-template operations on the backend. Every call blocks; call it from a worker
/// thread. Implementations are safe to call from several threads at once.
class TemplateService {
public:
    virtual ~TemplateService() = default;

    /// The active templates the signed-in user can see; an empty list when they cannot be read.
    virtual std::expected<std::vector<PromptTemplate>, TemplateFailure> listTemplates(std::string_view language) = 0;
    /// The organisation's groups by name; an empty list without an organisation or on failure.
    virtual std::expected<std::vector<SubTeam>, TemplateFailure> listSubTeams(
        const std::optional<std::string>& organizationId) = 0;
    /// Stores the settings as a new template (no `existingId`) or over an existing one, and asks
    /// for its generation. When only the group access could not be written, fails with
    /// `TemplateSaveError::Code::accessNotSaved`, which names the saved template and carries
    /// the access change for `retryTemplateAccess`.
    virtual std::expected<PromptTemplate, TemplateFailure> saveTemplate(
        const TemplateBuilderConfig& config, const std::optional<std::string>& existingId,
        const std::optional<std::string>& organizationId) = 0;
    virtual std::expected<void, TemplateFailure> requestGeneration(std::string_view templateId) = 0;
    /// Writes a saved template's group access again, and nothing else.
    virtual std::expected<void, TemplateFailure> retryTemplateAccess(const TemplateAccessChange& change) = 0;
    virtual std::expected<void, TemplateFailure> deleteTemplate(std::string_view id) = 0;
    /// Saves a copy named "<name> (kopie)".
    virtual std::expected<PromptTemplate, TemplateFailure> duplicateTemplate(
        const PromptTemplate& original, const std::optional<std::string>& organizationId) = 0;
    /// Marks a template as the default and clears the mark on the one that had it; no id does
    /// nothing.
    virtual std::expected<void, TemplateFailure> setDefaultTemplate(const std::optional<std::string>& id) = 0;
};

}  // namespace kavrel
