#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The kind of an upload progress report; raw values are snake case.
enum class NativeUploadEventKind {
    configured,
    stored,
    uploaded,
    failed,
    urlFetchFailed,      ///< "url_fetch_failed"
    urlPoolRefilled,     ///< "url_pool_refilled"
    jwtFallbackUpload,   ///< "jwt_fallback_upload"
    drained,
    uploadGuardStarted,  ///< "upload_guard_started"
    uploadGuardEnded,    ///< "upload_guard_ended"
};

std::string_view toString(NativeUploadEventKind kind);
std::optional<NativeUploadEventKind> nativeUploadEventKindFromString(std::string_view text);

void to_json(nlohmann::json& json, NativeUploadEventKind kind);
/// Throws CoreJSON::DecodingError for a text that is no raw value.
void from_json(const nlohmann::json& json, NativeUploadEventKind& kind);

}  // namespace kavrel
