/*
 * Picks the text for a failed team call, looking up a catalogue key unless the backend supplied
 * its own message.
 */
#include "Kavrel/Features/Team/TeamFailureText.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"

namespace kavrel {

QString teamFailureText(const TeamFailure& failure, std::string_view notAuthorizedKey, std::string_view otherKey) {
    // A failure of another type, or a team error with another code, falls through to the general
    // text.
    if (const auto* error = std::get_if<TeamError>(&failure)) {
        if (error->code == TeamError::Code::backend) return QString::fromStdString(error->text);
        if (error->code == TeamError::Code::notAuthorized) return KavrelCopy::shared().text(notAuthorizedKey);
    }
    return KavrelCopy::shared().text(otherKey);
}

}  // namespace kavrel
