/*
 * Turns the error code of an address change into the text the user reads, taken from the shared
 * copy.
 */
#include "Kavrel/Features/Settings/EmailChangeErrorText.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"

namespace kavrel {

QString emailChangeErrorText(EmailChangeErrorCode code) {
    const auto& copy = KavrelCopy::shared();
    // Without a default label, a compiler that warns about unhandled enum values can point out a
    // code added later that has no text.
    switch (code) {
        case EmailChangeErrorCode::invalidEmail: return copy.text("account.email_change.error.invalid_email");
        case EmailChangeErrorCode::sameEmail: return copy.text("account.email_change.error.same_email");
        case EmailChangeErrorCode::emailInUse: return copy.text("account.email_change.error.email_in_use");
        case EmailChangeErrorCode::expired: return copy.text("account.email_change.error.expired");
        case EmailChangeErrorCode::reauthPassword: return copy.text("account.email_change.error.password_required");
        case EmailChangeErrorCode::reauthOAuth: return copy.text("mac.email_reauth_oauth");
        case EmailChangeErrorCode::wrongPassword: return copy.text("account.email_change.error.wrong_password");
        case EmailChangeErrorCode::rateLimited: return copy.text("account.email_change.error.rate_limited");
        case EmailChangeErrorCode::unauthorized: return copy.text("account.email_change.error.unauthorized");
        // Leaves the switch for the final return, which also serves a value that matches no case,
        // so the function returns a text for whatever code comes in.
        case EmailChangeErrorCode::generic: break;
    }
    return copy.text("account.email_change.error.generic");
}

}  // namespace kavrel
