/*
 * Builds the flags from a backend map and converts them to and from their cache form. The backend
 * uses snake-case names and the cache uses member names, so a new typed flag needs a line in each
 * of the three functions here.
 */
#include "KavrelCore/Flags/FeatureFlags.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

FeatureFlags FeatureFlags::fromBackend(const std::map<std::string, bool>& flags) {
    FeatureFlags result;
    // A name missing from the map leaves the default in place: an empty map gives the defaults,
    // and {"connectors": true} changes that one field only.
    const auto apply = [&](const char* name, bool& field) {
        if (const auto it = flags.find(name); it != flags.end()) field = it->second;
    };
    apply("template_chooser", result.templateChooser);
    apply("meeting_detection", result.meetingDetection);
    apply("calendar_integration", result.calendarIntegration);
    apply("connectors", result.connectors);
    apply("word_attachment", result.wordAttachment);
    result.raw = flags;
    return result;
}

void to_json(nlohmann::json& json, const FeatureFlags& flags) {
    // Each inner pair starts with a string, which is why nlohmann builds an object here and not an
    // array.
    json = nlohmann::json{
        {"templateChooser", flags.templateChooser},
        {"meetingDetection", flags.meetingDetection},
        {"calendarIntegration", flags.calendarIntegration},
        {"connectors", flags.connectors},
        {"wordAttachment", flags.wordAttachment},
        {"raw", flags.raw},
    };
}

// Throws on the first missing or mistyped key, with the earlier fields already overwritten, so a
// caller must drop the object then.
void from_json(const nlohmann::json& json, FeatureFlags& flags) {
    // nlohmann refuses a number or text where a bool is expected, so a foreign cache fails whole.
    flags.templateChooser = json.at("templateChooser").get<bool>();
    flags.meetingDetection = json.at("meetingDetection").get<bool>();
    flags.calendarIntegration = json.at("calendarIntegration").get<bool>();
    flags.connectors = json.at("connectors").get<bool>();
    flags.wordAttachment = json.at("wordAttachment").get<bool>();
    flags.raw = json.at("raw").get<std::map<std::string, bool>>();
}

}  // namespace kavrel
