#pragma once

#include "KavrelCore/Auth/OAuthOutcome.hpp"

#include <string_view>

namespace kavrel {

/// Reads the answer of the browser sign-in's code exchange into an outcome; never fails.
///
/// "outcome" selects the case: "session" (tokens and user, the expiry `now` plus
/// "expires_in" or 3600 when "expires_at" is missing), "account_link_required",
/// "link_success" or "account_linked", "link_email_sent" (the old link flow), "error".
/// Any other outcome continues at the first top-level "…_url" member that holds an address
/// the browser may open (`WebURL::isPermittedFrom` the backend at `backendURL`). An answer
/// that is unreadable or lacks what its case needs is an `Error` outcome.
OAuthOutcome parseOAuthExchangeAnswer(std::string_view body, Date now, std::string_view backendURL);

}  // namespace kavrel
