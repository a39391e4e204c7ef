#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"
#include "KavrelCore/Templates/TemplateGenerationStatus.hpp"
#include "KavrelCore/Templates/TemplateScope.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// A report template. The recording flow sends the chosen template's `id` with the recording.
struct PromptTemplate {
    using Scope = TemplateScope;

    std::string id;
    std::string name;
    std::optional<std::string> description;
    Scope scope = Scope::system;
    std::optional<std::string> language;
    std::optional<std::string> icon;
    std::int64_t sortOrder = 0;
    bool isDefault = false;
    std::optional<std::string> organizationId;
    /// The first group a group template is meant for.
    std::optional<std::string> teamId;
    /// Every group that may use a group template; empty for other scopes.
    std::vector<std::string> teamIds;
    std::optional<TemplateBuilderConfig> builderConfig;
    std::optional<std::int64_t> builderVersion;
    std::optional<TemplateGenerationStatus> generationStatus;
    std::optional<std::string> generationError;
    std::optional<Date> generatedAt;

    bool operator==(const PromptTemplate&) const = default;

    /// No status, `ready` or `regenerating`; `pending` or `failed` only once generated before.
    bool isUsableForRecording() const;
    /// The badge of the generation status; none for `ready` and no status.
    std::optional<std::string_view> statusBadge() const;
};

}  // namespace kavrel
