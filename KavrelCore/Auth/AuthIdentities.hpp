#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The outside sign-in providers of a backend user object ("google", "azure"), in the order of
/// its "identities" (each an object with a "provider" text), then of "app_metadata"."providers";
/// each once. The password method ("email") and the phone are not outside providers. Members of
/// another shape are passed over: they never make a user unreadable.
std::vector<std::string> identityProvidersOf(const nlohmann::json& user);

}  // namespace kavrel
