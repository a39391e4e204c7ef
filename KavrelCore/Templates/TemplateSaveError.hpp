#pragma once

#include "KavrelCore/Templates/TemplateAccessChange.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <optional>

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
        /// The template was saved (and its generation asked for), but its group access was not
        /// written: `accessChange` names the saved template and is what a retry writes.
        accessNotSaved,
    };

    Code code = Code::backend;
    TemplateBuilderConfig::ValidationError validationError = TemplateBuilderConfig::ValidationError::missingName;
    std::string message;
    std::optional<TemplateAccessChange> accessChange;

    static TemplateSaveError validation(TemplateBuilderConfig::ValidationError error) {
        TemplateSaveError made;
        made.code = Code::validation;
        made.validationError = error;
        return made;
    }
    static TemplateSaveError backend(std::string message) {
        TemplateSaveError made;
        made.message = std::move(message);
        return made;
    }
    static TemplateSaveError notAllowed() {
        TemplateSaveError made;
        made.code = Code::notAllowed;
        return made;
    }
    static TemplateSaveError accessNotSaved(TemplateAccessChange change) {
        TemplateSaveError made;
        made.code = Code::accessNotSaved;
        made.message =
            "Het sjabloon is opgeslagen, maar de toegang voor groepen kon niet worden bijgewerkt. Probeer het opnieuw.";
        made.accessChange = std::move(change);
        return made;
    }

    bool operator==(const TemplateSaveError&) const = default;
};

/// For logs and test output.
std::string describe(const TemplateSaveError& error);

}  // namespace kavrel
