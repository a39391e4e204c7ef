/*
 * Reads and writes the profile row whose "user_id" is the session user's id. Loading selects
 * through the REST client; updating builds a body from the given fields, sends it with patch() and
 * then loads again, so the caller gets what the backend now holds. Both need a session, and both
 * fall back to a request without the work columns when saysWorkColumnsMissing() recognises the
 * refusal.
 */
#include "KavrelCore/Account/LiveProfileService.hpp"

#include "KavrelCore/Networking/WebURL.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

// The two lists must differ only in the columns that mentionsWorkColumn() looks for; otherwise the
// second select could fail on the same column as the first.
constexpr const char* allColumns = "user_id,email,full_name,job_title,company,organization_id";
constexpr const char* columnsWithoutWork = "user_id,email,full_name,organization_id";
constexpr double patchTimeout = 15;

// A missing or non-text member gives empty text, so the comparisons on it simply fail and nothing
// throws.
std::string stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool mentionsWorkColumn(std::string_view text) {
    return text.find("job_title") != std::string_view::npos || text.find("company") != std::string_view::npos;
}

// True when a refusal says the "job_title" or "company" column does not exist: PostgREST's
// codes for an unknown column ("42703" on reads, "PGRST204" on writes), or its wording when the
// answer is cut short, naming one of the two columns. Any other 400 is a refusal of its own.
bool saysWorkColumnsMissing(int status, std::string_view answer) {
    if (status != 400) return false;
    // An object must show both a known code and one of the two columns: code "42703" with "column
    // profiles.company does not exist" matches, but the same code about "full_name" does not,
    // since leaving out the work columns would not cure it. The search by wording is only for
    // answers that do not parse as an object.
    if (const auto json = CoreJSON::parse(answer); json && json->is_object()) {
        const auto code = stringMember(*json, "code");
        const auto message = stringMember(*json, "message");
        return (code == "42703" || code == "PGRST204") && mentionsWorkColumn(message);
    }
    return mentionsWorkColumn(answer) && (answer.find("does not exist") != std::string_view::npos ||
                                          answer.find("Could not find") != std::string_view::npos);
}

// Serves the read path, where the refusal's text is in the error's message. An error without a
// status gives false.
bool saysWorkColumnsMissing(const APIError& error) {
    return error.httpStatus() && saysWorkColumnsMissing(*error.httpStatus(), error.message().value_or(""));
}

// The first row of a select answer; none for anything but a non-empty array of objects.
std::optional<nlohmann::json> firstRow(const Bytes& answer) {
    auto json = CoreJSON::parse(toString(answer));
    if (!json || !json->is_array() || json->empty()) return std::nullopt;
    // One element that is not an object rejects the whole answer, even when the first row is good.
    for (const auto& row : *json) {
        if (!row.is_object()) return std::nullopt;
    }
    return std::move(json->front());
}

}  // namespace

// What patch() fails with. The APIError it builds for a refusal holds only the status, so the body
// travels beside it for updateProfile() to decide on a second try. `answer` stays empty for the
// other failures.
struct LiveProfileService::PatchFailure {
    APIError error;
    /// The refusal's answer, to tell a missing column from other refusals.
    std::string answer;
};

LiveProfileService::LiveProfileService(std::shared_ptr<SupabaseRestClient> rest, std::shared_ptr<SessionManager> session,
                                       std::shared_ptr<HTTPClient> http)
    : rest_(std::move(rest)), session_(std::move(session)), http_(std::move(http)) {}

std::expected<UserProfile, APIError> LiveProfileService::loadProfile() {
    const auto session = session_->session();
    if (!session) return std::unexpected(APIError::unauthenticated());
    const AuthUser& user = session->user;

    // "eq." is PostgREST's equality operator: the id "42" gives the filter user_id=eq.42.
    const SupabaseRestClient::Filters filters{{"user_id", "eq." + user.id}};
    auto answer = rest_->select("profiles", allColumns, filters, 1);
    // The second answer replaces the first, so if it fails too, its error is the one reported.
    if (!answer && saysWorkColumnsMissing(answer.error())) {
        answer = rest_->select("profiles", columnsWithoutWork, filters, 1);
    }
    if (!answer) return std::unexpected(answer.error());

    if (const auto row = firstRow(*answer)) return UserProfile::fromRow(*row, user.id, user.email);
    return UserProfile{user.id, user.email, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
}

std::expected<UserProfile, APIError> LiveProfileService::updateProfile(const std::optional<std::string>& fullName,
                                                                       const std::optional<std::string>& jobTitle,
                                                                       const std::optional<std::string>& company) {
    const auto session = session_->session();
    if (!session) return std::unexpected(APIError::unauthenticated());
    const AuthUser& user = session->user;

    // A field that is not given stays out of the body, and PATCH then leaves its column as it is.
    // A given field is written even when its text is empty.
    nlohmann::json body = nlohmann::json::object();
    if (fullName) body["full_name"] = *fullName;
    if (jobTitle) body["job_title"] = *jobTitle;
    if (company) body["company"] = *company;

    // The filter confines the PATCH to the user's own row, so the update stops here when the
    // filtered address cannot be built.
    const auto base = WebURL::appendingPath(rest_->config().supabaseUrl, "rest/v1/profiles");
    const auto url = base ? WebURL::withQuery(*base, {{"user_id", "eq." + user.id}}) : std::nullopt;
    if (!url) return std::unexpected(APIError::network("backend address cannot carry a path"));

    auto written = patch(*url, body);
    // Trying again only makes sense if this request carried a work field. A failure without a
    // status counts as 0, which is not 400, so it is not retried.
    if (!written && (jobTitle || company) && saysWorkColumnsMissing(written.error().error.httpStatus().value_or(0),
                                                                     written.error().answer)) {
        nlohmann::json nameOnly = nlohmann::json::object();
        if (fullName) nameOnly["full_name"] = *fullName;
        // With only work fields given, nothing is left to write, so the refusal is reported as a
        // 400 and no empty update is sent.
        if (nameOnly.empty()) return std::unexpected(APIError::http(400, std::nullopt, std::nullopt));
        written = patch(*url, nameOnly);
    }
    if (!written) return std::unexpected(written.error().error);
    // The write is done at this point, so an error from here on means that reading back failed,
    // not that the change was lost.
    return loadProfile();
}

std::expected<void, LiveProfileService::PatchFailure> LiveProfileService::patch(const std::string& url,
                                                                               const nlohmann::json& body) {
    // Asked for on each call, so the second, name-only write gets the token that is current by
    // then.
    const auto token = session_->currentAccessToken();
    if (!token) return std::unexpected(PatchFailure{APIError::unauthenticated(), {}});
    const auto text = CoreJSON::encode(body);
    if (!text) return std::unexpected(PatchFailure{APIError::encoding(text.error()), {}});

    HTTPRequest request;
    request.url = url;
    request.method = "PATCH";
    request.headers = {
        {"apikey", rest_->config().anonKey},
        {"Authorization", "Bearer " + *token},
        {"Content-Type", "application/json"},
        // The changed row comes back, so a write that reached no row is not taken for success.
        {"Prefer", "return=representation"},
    };
    request.body = toBytes(*text);
    request.timeout = patchTimeout;

    const auto response = http_->send(request);
    if (!response) return std::unexpected(PatchFailure{APIError::fromTransport(response.error()), {}});
    if (!response->isSuccess()) {
        return std::unexpected(
            PatchFailure{APIError::http(response->statusCode, std::nullopt, std::nullopt), toString(response->body)});
    }
    // An update whose filter matches no row still answers with success and an empty array. The
    // failure keeps that success status, for example 200, so updateProfile() does not take it for
    // missing columns.
    if (!firstRow(response->body)) {
        return std::unexpected(PatchFailure{
            APIError::http(response->statusCode, std::nullopt, std::string("no profile row was updated")), {}});
    }
    return {};
}

}  // namespace kavrel
