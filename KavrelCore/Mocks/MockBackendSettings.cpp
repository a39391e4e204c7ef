/*
 * Builds the mock settings by starting from the struct's defaults and replacing what the lookup
 * supplies. The lookup is a parameter, so a caller can feed in values without touching the process
 * environment. Unusable text is not reported: a delay that does not parse becomes 1.0, and an
 * empty credential is ignored.
 */
#include "KavrelCore/Mocks/MockBackendSettings.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kavrel {

namespace {

constexpr double defaultMappingDelay = 1.0;
// An hour is plenty for a demonstration; larger values would only park the mapping task.
constexpr double longestMappingDelay = 3600.0;

void overrideCredential(std::string& setting, const std::optional<std::string>& value) {
    if (value && !value->empty()) setting = *value;
}

}  // namespace

std::optional<std::string> MockBackendSettings::processEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

MockBackendSettings MockBackendSettings::fromEnvironment(const Lookup& lookup) {
    MockBackendSettings settings;
    const auto delay = lookup("KAVREL_MOCK_MAPPING_DELAY");
    settings.mappingDelay = parseMappingDelay(delay ? std::optional<std::string_view>(*delay) : std::nullopt);
    overrideCredential(settings.demoPassword, lookup("KAVREL_MOCK_DEMO_PASSWORD"));
    overrideCredential(settings.demoAccessToken, lookup("KAVREL_MOCK_ACCESS_TOKEN"));
    overrideCredential(settings.demoRefreshToken, lookup("KAVREL_MOCK_REFRESH_TOKEN"));
    return settings;
}

double MockBackendSettings::parseMappingDelay(std::optional<std::string_view> text) {
    if (!text || text->empty()) return defaultMappingDelay;
    std::string_view digits = *text;
    // A leading "+" reads as a number too; from_chars alone refuses it.
    if (digits.front() == '+') digits.remove_prefix(1);
    // Entered only when a plus was removed. It refuses "+", "++1" and "+-1"; without it "+-0"
    // would parse as minus zero, which passes the range test below.
    if (digits.size() < text->size() && (digits.empty() || digits.front() == '+' || digits.front() == '-')) {
        return defaultMappingDelay;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return defaultMappingDelay;
    // from_chars also reads "nan" and "inf". NaN makes both range comparisons false, so only
    // isfinite stops it.
    if (!std::isfinite(value) || value < 0 || value > longestMappingDelay) return defaultMappingDelay;
    return value;
}

}  // namespace kavrel
