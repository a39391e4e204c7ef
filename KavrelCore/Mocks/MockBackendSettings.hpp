#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// The settings of mock mode, read once by the composition root. The demonstration credentials
/// live here rather than in the services that use them; they are never logged or shown.
struct MockBackendSettings {
    /// Seconds the simulated speaker mapping takes.
    double mappingDelay = 1.0;
    /// The password of the demo account.
    std::string demoPassword = "rqxv8406";
    /// The access token of every mock session.
    std::string demoAccessToken = "zulu-bravo-kite42";
    /// The refresh token of the demo account's sessions.
    std::string demoRefreshToken = "lima-quartz-wave77";

    /// Reads an environment variable; nothing when it is not set.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    /// The process environment.
    static std::optional<std::string> processEnvironment(const std::string& name);

    /// The defaults, overridden by `KAVREL_MOCK_MAPPING_DELAY`, `KAVREL_MOCK_DEMO_PASSWORD`,
    /// `KAVREL_MOCK_ACCESS_TOKEN` and `KAVREL_MOCK_REFRESH_TOKEN`; an empty credential keeps its default.
    static MockBackendSettings fromEnvironment(const Lookup& lookup = processEnvironment);

    /// The mapping delay a text gives: a finite decimal number from 0 to 3600 inclusive, the
    /// whole text and nothing else; anything else (absent, empty, padded, NaN, infinite, out of
    /// range) gives 1.0.
    static double parseMappingDelay(std::optional<std::string_view> text);
};

}  // namespace kavrel
