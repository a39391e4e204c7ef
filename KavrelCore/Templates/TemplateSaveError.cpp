#include "KavrelCore/Templates/TemplateSaveError.hpp"

namespace kavrel {

std::string describe(const TemplateSaveError& error) {
    switch (error.code) {
        case TemplateSaveError::Code::validation: return "validation(" + std::string(dutchText(error.validationError)) + ")";
        case TemplateSaveError::Code::backend: return "backend(" + error.message + ")";
        case TemplateSaveError::Code::notAllowed: return "notAllowed";
    }
    return "unknown";
}

}  // namespace kavrel
