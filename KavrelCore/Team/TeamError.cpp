/*
 * Renders a team error as its case name, with the text in brackets for the three cases that carry
 * one.
 */
#include "KavrelCore/Team/TeamError.hpp"

namespace kavrel {

std::string describe(const TeamError& error) {
    switch (error.code) {
        case TeamError::Code::alreadyMember: return "alreadyMember(" + error.text + ")";
        case TeamError::Code::alreadyInvited: return "alreadyInvited(" + error.text + ")";
        case TeamError::Code::backend: return "backend(" + error.text + ")";
        case TeamError::Code::notAuthorized: return "notAuthorized";
        case TeamError::Code::alreadyInOrganization: return "alreadyInOrganization";
        case TeamError::Code::network: return "network";
    }
    // Reached only by a code outside the enum; the switch has no default, so compilers can warn
    // about an unhandled case.
    return "unknown";
}

}  // namespace kavrel
