#pragma once

#include "KavrelCore/Account/EmailChangeErrorCode.hpp"

#include <QString>

namespace kavrel {

/// The user's text for a failed change of sign-in address.
QString emailChangeErrorText(EmailChangeErrorCode code);

}  // namespace kavrel
