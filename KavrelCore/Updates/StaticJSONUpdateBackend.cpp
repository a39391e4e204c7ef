#include "KavrelCore/Updates/StaticJSONUpdateBackend.hpp"

#include "KavrelCore/Networking/CurlURL.hpp"
#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"


#include <algorithm>

namespace kavrel {

namespace {

std::optional<Date> optionalDate(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    return CoreJSON::decodeDate(*it);
}

// A well-formed date that lies outside the dates this client holds (before 1678 or after 2261):
// the earliest or the latest one it holds. Nothing for any other text.
std::optional<Date> edgeOfHeldDates(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    if (text.size() <= 4 || text[4] != '-' ||
        !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int year = std::stoi(text.substr(0, 4));
    text.replace(0, 4, "2000");
    if (!CoreJSON::parseDate(text)) return std::nullopt;
    return year < 2000 ? Date::min() : Date::max();
}

// The date from which a version below the minimum is refused. A well-formed one beyond the
// dates this client holds must not cost the rest of the policy (an available update would no
// longer be offered): far in the future it never makes the update required, far in the past it
// always does, as its publisher meant.
std::optional<Date> mandatoryDate(const nlohmann::json& json) {
    const auto it = json.find("mandatory_after");
    if (it == json.end() || it->is_null()) return std::nullopt;
    try {
        return CoreJSON::decodeDate(*it);
    } catch (const CoreJSON::DecodingError&) {
        if (auto edge = edgeOfHeldDates(*it)) return edge;
        throw;
    }
}

// The scheme of an absolute address, lower-cased by libcurl; none when the text is no address.
std::optional<std::string> schemeOf(const std::string& text) {
    const auto url = CurlURL::parse(text);
    if (!url) return std::nullopt;
    return url->part(CURLUPART_SCHEME);
}

}  // namespace

void from_json(const nlohmann::json& json, StaticJSONUpdateBackend::Payload::Note& note) {
    note.version = json.at("version").get<std::string>();
    note.title = json.at("title").get<std::string>();
    note.body = json.at("body").get<std::string>();
    // A note's date is only shown: one beyond the dates this client holds is left out.
    try {
        note.date = optionalDate(json, "date");
    } catch (const CoreJSON::DecodingError&) {
        if (!edgeOfHeldDates(json.at("date"))) throw;
        note.date.reset();
    }
}

void from_json(const nlohmann::json& json, StaticJSONUpdateBackend::Payload& payload) {
    payload.minimumSupportedVersion = json.at("minimum_supported_version").get<std::string>();
    payload.latestVersion = json.at("latest_version").get<std::string>();

    payload.downloadURL.reset();
    if (const auto it = json.find("download_url"); it != json.end() && !it->is_null()) {
        const auto text = it->get<std::string>();
        const auto scheme = schemeOf(text);
        if (!scheme) throw CoreJSON::DecodingError("download_url is no address: " + text);
        if (*scheme == "https") payload.downloadURL = text;
    }
    payload.mandatoryAfter = mandatoryDate(json);

    payload.releaseNotes.reset();
    if (const auto it = json.find("release_notes"); it != json.end() && !it->is_null()) {
        payload.releaseNotes = it->get<std::vector<StaticJSONUpdateBackend::Payload::Note>>();
    }
}

StaticJSONUpdateBackend::StaticJSONUpdateBackend(std::string url, std::shared_ptr<HTTPClient> http)
    : url_(std::move(url)), http_(std::move(http)) {}

std::expected<StaticJSONUpdateBackend::Payload, APIError> StaticJSONUpdateBackend::read() {
    // The policy decides whether this version may record: never take it from an open channel.
    if (!WebURL::isPermitted(url_)) {
        return std::unexpected(APIError::network("update policy address is not https: " + url_));
    }
    HTTPRequest request;
    request.url = url_;
    request.method = "GET";
    request.timeout = 15;
    request.bypassCache = true;
    const auto response = http_->send(request);
    if (!response) return std::unexpected(APIError::fromTransport(response.error()));
    if (!response->isSuccess()) return std::unexpected(APIError::http(response->statusCode, std::nullopt, std::nullopt));

    const auto json = CoreJSON::parse(toString(response->body));
    if (!json) return std::unexpected(APIError::decoding("update-policy.json: " + json.error()));
    Payload payload;
    try {
        payload = json->get<Payload>();
    } catch (const std::exception& error) {
        return std::unexpected(APIError::decoding(std::string("update-policy.json: ") + error.what()));
    }

    // Only the notes are read again later; the policy's texts are not kept.
    std::vector<ReleaseNote> notes;
    for (const auto& note : payload.releaseNotes.value_or(std::vector<Payload::Note>{})) {
        notes.push_back(ReleaseNote{note.version, note.date, note.title, note.body});
    }
    std::lock_guard guard(lock_);
    notes_ = std::move(notes);
    return payload;
}

std::expected<UpdatePolicy, APIError> StaticJSONUpdateBackend::fetchPolicy() {
    auto payload = read();
    if (!payload) return std::unexpected(payload.error());
    return UpdatePolicy{payload->minimumSupportedVersion, payload->latestVersion, payload->downloadURL,
                        payload->mandatoryAfter};
}

std::expected<std::vector<ReleaseNote>, APIError> StaticJSONUpdateBackend::fetchReleaseNotes() {
    {
        std::lock_guard guard(lock_);
        if (notes_) return *notes_;
    }
    if (auto fresh = read(); !fresh) return std::unexpected(fresh.error());
    std::lock_guard guard(lock_);
    return notes_.value_or(std::vector<ReleaseNote>{});
}

}  // namespace kavrel
