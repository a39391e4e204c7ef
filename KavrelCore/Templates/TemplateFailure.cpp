/*
 * Turns either alternative of the failure variant into text by delegating to that alternative's
 * own formatter.
 */
#include "KavrelCore/Templates/TemplateFailure.hpp"

namespace kavrel {

std::string describe(const TemplateFailure& failure) {
    if (const auto* save = std::get_if<TemplateSaveError>(&failure)) return describe(*save);
    return toString(std::get<APIError>(failure));
}

}  // namespace kavrel
