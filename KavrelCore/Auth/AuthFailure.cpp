/*
 * Describes a failure with the text function of whichever alternative it holds.
 */
#include "KavrelCore/Auth/AuthFailure.hpp"

namespace kavrel {

std::string describe(const AuthFailure& failure) {
    if (const AuthError* error = authErrorOf(failure)) {
        return describe(*error);
    }
    return toString(std::get<APIError>(failure));
}

}  // namespace kavrel
