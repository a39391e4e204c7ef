#pragma once

#include "KavrelCore/Auth/AuthSession.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kavrel {

/// Reads the answer of the token and sign-up endpoints into a session.
///
/// "access_token" and "refresh_token" are required texts; "expires_at" and "expires_in"
/// (numbers), "user" (with "id", "email", "created_at", "user_metadata"."work_profile", and the
/// outside providers of its "identities" and "app_metadata", read leniently) may be
/// absent or null, but a member of another type makes the answer unreadable. Without
/// "expires_at" the expiry is `now` plus "expires_in", or plus 3600. A user without "id" or
/// "email" gets empty texts (the session manager completes them after a refresh); a
/// "created_at" that is no date is left out. Fails with the reason the answer is unreadable.
std::expected<AuthSession, std::string> sessionFromTokenAnswer(std::string_view body, Date now);

}  // namespace kavrel
