#pragma once

#include "KavrelCore/Networking/Bytes.hpp"

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The JSON error answer of an edge function. Members carry the JSON key names.
struct BackendErrorBody {
    std::optional<std::string> error;
    std::optional<std::string> error_code;
    std::optional<std::string> message;
    std::optional<std::string> code;
    std::optional<std::string> reason;

    /// The answer body read as an error body; none when it is not a JSON object or one of the
    /// five members holds something other than text (a null counts as absent).
    static std::optional<BackendErrorBody> read(const Bytes& body);

    bool operator==(const BackendErrorBody&) const = default;
};

/// Throws nlohmann's type_error when `json` is not an object or a member is neither text nor null.
void from_json(const nlohmann::json& json, BackendErrorBody& body);

}  // namespace kavrel
