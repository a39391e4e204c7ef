#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// One report recipient: "email" always, "name" when present.
struct FinalizeRecipient {
    std::string email;
    std::optional<std::string> name;

    bool operator==(const FinalizeRecipient&) const = default;
};

void to_json(nlohmann::json& json, const FinalizeRecipient& recipient);
/// "email" is required, "name" optional.
void from_json(const nlohmann::json& json, FinalizeRecipient& recipient);

}  // namespace kavrel
