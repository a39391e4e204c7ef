/*
 * Renders a save error as a short text, with the error's code deciding which detail goes between
 * the brackets.
 */
#include "KavrelCore/Templates/TemplateSaveError.hpp"

namespace kavrel {

std::string describe(const TemplateSaveError& error) {
    switch (error.code) {
        case TemplateSaveError::Code::validation: return "validation(" + std::string(dutchText(error.validationError)) + ")";
        case TemplateSaveError::Code::backend: return "backend(" + error.message + ")";
        case TemplateSaveError::Code::notAllowed: return "notAllowed";
        case TemplateSaveError::Code::accessNotSaved:
            // The fields are public, so this code can be set without a change; the text is then
            // "accessNotSaved()".
            return "accessNotSaved(" + (error.accessChange ? error.accessChange->templateId : std::string()) + ")";
    }
    return "unknown";
}

}  // namespace kavrel
