#pragma once

#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <string>

namespace kavrel {

/// The failure of a template write.
struct TemplateSaveError {
    enum class Code {
        /// The builder settings are incomplete; `validationError` says what is missing.
        validation,
        /// The backend refused or failed; `message` is a Dutch sentence for the user.
        backend,
        /// HTTP 401 or 403; the screens word this themselves.
        notAllowed,
    };

    Code code = Code::backend;
    TemplateBuilderConfig::ValidationError validationError = TemplateBuilderConfig::ValidationError::missingName;
    std::string message;

    static TemplateSaveError validation(TemplateBuilderConfig::ValidationError error) {
        return {Code::validation, error, {}};
    }
    static TemplateSaveError backend(std::string message) {
        return {Code::backend, TemplateBuilderConfig::ValidationError::missingName, std::move(message)};
    }
    static TemplateSaveError notAllowed() { return {Code::notAllowed, TemplateBuilderConfig::ValidationError::missingName, {}}; }

    bool operator==(const TemplateSaveError&) const = default;
};

/// For logs and test output.
std::string describe(const TemplateSaveError& error);

}  // namespace kavrel
