#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kavrel {

/// Who is signed in, as the account services need it: the id every "user_id" filter carries and
/// the sign-in address.
struct SignedInUser {
    std::string id;
    std::string email;

    bool operator==(const SignedInUser&) const = default;
};

/// Reads the current session's user (the session manager's, under its own lock); none when
/// nobody is signed in. Called from worker threads.
using SignedInUserSource = std::function<std::optional<SignedInUser>()>;

}  // namespace kavrel
