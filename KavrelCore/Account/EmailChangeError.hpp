#pragma once

#include "KavrelCore/Account/EmailChangeErrorCode.hpp"

#include <optional>
#include <string>

namespace kavrel {

/// The failure of a change of sign-in address: the classified code and the text that came with
/// it (the backend's error text or message, a transport failure's description, or our own).
struct EmailChangeError {
    EmailChangeErrorCode code = EmailChangeErrorCode::generic;
    std::optional<std::string> message;

    bool operator==(const EmailChangeError&) const = default;
};

}  // namespace kavrel
