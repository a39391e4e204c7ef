/*
 * Maps upload event kinds to their wire texts and back through one shared table, so both
 * directions agree; the JSON functions build on these two lookups.
 */
#include "KavrelCore/Recording/NativeUploadEventKind.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <array>
#include <utility>

namespace kavrel {

namespace {
// A new kind needs a row here and a larger array size. With a size larger than the rows, the spare
// entries would be zeroed, and an empty text would then read as `configured`.
constexpr std::array<std::pair<NativeUploadEventKind, std::string_view>, 10> uploadEventKindRawValues{{
    {NativeUploadEventKind::configured, "configured"},
    {NativeUploadEventKind::stored, "stored"},
    {NativeUploadEventKind::uploaded, "uploaded"},
    {NativeUploadEventKind::failed, "failed"},
    {NativeUploadEventKind::urlFetchFailed, "url_fetch_failed"},
    {NativeUploadEventKind::urlPoolRefilled, "url_pool_refilled"},
    {NativeUploadEventKind::jwtFallbackUpload, "jwt_fallback_upload"},
    {NativeUploadEventKind::drained, "drained"},
    {NativeUploadEventKind::uploadGuardStarted, "upload_guard_started"},
    {NativeUploadEventKind::uploadGuardEnded, "upload_guard_ended"},
}};
}  // namespace

std::string_view toString(NativeUploadEventKind kind) {
    for (const auto& [value, raw] : uploadEventKindRawValues) {
        if (value == kind) return raw;
    }
    // Reached only by a value without a row in the table.
    return "configured";
}

std::optional<NativeUploadEventKind> nativeUploadEventKindFromString(std::string_view text) {
    for (const auto& [value, raw] : uploadEventKindRawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, NativeUploadEventKind kind) { json = toString(kind); }

void from_json(const nlohmann::json& json, NativeUploadEventKind& kind) {
    // A JSON value that is no string makes `get` throw the library's own type error instead of
    // `DecodingError`. Either way `kind` keeps its old value.
    const auto parsed = nativeUploadEventKindFromString(json.get<std::string>());
    if (!parsed) throw CoreJSON::DecodingError("unknown upload event kind");
    kind = *parsed;
}

}  // namespace kavrel
