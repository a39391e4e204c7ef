#pragma once

#include "KavrelCore/Auth/AccountLinkConfirmResult.hpp"

#include <string_view>

namespace kavrel {

/// Reads a successful answer of the account-link confirmation; never fails.
///
/// Success signs ("success" true, "linked" true, "status" "success", "outcome" "success" or
/// "account_linked") win over error signs ("success" false, "status" "error", an "error" or
/// "error_code" member). Success names the first present of "linked_provider",
/// "linkedProvider", "provider", "new_provider" when it is a text; an error carries "message",
/// else "error", when a text. An answer with neither sign, or no JSON object, is an error
/// without message, never a success.
AccountLinkConfirmResult parseAccountLinkConfirmAnswer(std::string_view body);

}  // namespace kavrel
