#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The notes of one released version. `body` is plain text: lines starting "- " are bullets.
struct ReleaseNote {
    std::string version;
    std::optional<Date> date;
    std::string title;
    std::string body;

    bool operator==(const ReleaseNote&) const = default;
};

/// Keys "version", "date" (optional ISO-8601), "title", "body".
void to_json(nlohmann::json& json, const ReleaseNote& note);
void from_json(const nlohmann::json& json, ReleaseNote& note);

}  // namespace kavrel
