#pragma once

#include <string>

namespace kavrel {

/// What the backend clients need to know of the backend.
struct BackendConfig {
    /// Base address of the backend; every backend path is appended to it. Must be `https`
    /// (plain `http` only on a loopback host).
    std::string supabaseUrl;
    /// The backend's public anonymous key.
    std::string anonKey;

    bool operator==(const BackendConfig&) const = default;
};

}  // namespace kavrel
