/*
 * Decides when a session counts as expired, and converts sessions to and from their stored JSON.
 */
#include "KavrelCore/Auth/AuthSession.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {
constexpr double expiryMarginSeconds = 30;
}

double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

bool AuthSession::isExpired(Date now) const {
    // With expiresAt 1000 the session is expired from second 970 on.
    return expiresAt - expiryMarginSeconds <= secondsSince1970(now);
}

void to_json(nlohmann::json& json, const AuthSession& session) {
    json = nlohmann::json{{"accessToken", session.accessToken},
                          {"refreshToken", session.refreshToken},
                          {"expiresAt", session.expiresAt},
                          {"user", session.user}};
}

// Fields are filled one by one, so a throw part-way leaves the earlier ones overwritten; discard
// the session then.
void from_json(const nlohmann::json& json, AuthSession& session) {
    session.accessToken = json.at("accessToken").get<std::string>();
    session.refreshToken = json.at("refreshToken").get<std::string>();
    const auto& expiresAt = json.at("expiresAt");
    // A number in quotes is refused here too, with the decoding error.
    if (!expiresAt.is_number()) {
        throw CoreJSON::DecodingError("expiresAt is not a number");
    }
    session.expiresAt = expiresAt.get<double>();
    session.user = json.at("user").get<AuthUser>();
}

}  // namespace kavrel
