/*
 * Describes either kind of failure by passing it to the text function of the type it holds.
 */
#include "KavrelCore/Team/TeamFailure.hpp"

namespace kavrel {

std::string describe(const TeamFailure& failure) {
    if (const auto* team = std::get_if<TeamError>(&failure)) return describe(*team);
    return toString(std::get<APIError>(failure));
}

}  // namespace kavrel
