#pragma once

#include "KavrelCore/Recording/DiagnosticsPayload.hpp"
#include "KavrelCore/Recording/FinalizeRecipient.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The body of "finalize-recording"; members are named as their keys. Only written.
struct FinalizePayload {
    std::string recording_id;
    std::string user_id;
    std::string user_email;
    std::string user_name;
    std::optional<std::string> meeting_name;
    std::vector<FinalizeRecipient> recipients;  ///< written also when empty
    std::optional<std::vector<std::string>> participants;
    std::string upload_mode;
    bool include_transcription = true;
    std::optional<bool> attachment_word;
    std::optional<std::int64_t> speaker_count;
    std::optional<std::string> speaker_count_mode;
    std::string output_language;
    DiagnosticsPayload diagnostics;  ///< camel-case keys inside
    std::optional<std::string> prompt_template_id;
};

void to_json(nlohmann::json& json, const FinalizePayload& payload);

}  // namespace kavrel
