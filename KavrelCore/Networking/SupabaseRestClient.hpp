#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Networking/AccessTokenProvider.hpp"
#include "KavrelCore/Networking/BackendConfig.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// The client of the backend's tables ("rest/v1/<table>"), remote procedures
/// ("rest/v1/rpc/<name>") and file storage ("storage/v1/object/<bucket>/<path>").
///
/// Every call carries the user's token and fails with `unauthenticated` before sending when
/// there is none. A 401 is resent once, silently, when the token provider yields a refreshed
/// token. Any final status outside 200 to 299 fails with `http`: no code, and the first 300
/// bytes of the answer as message. Calls block; make them from a worker thread. No mutable
/// state: any number of calls may run at once.
class SupabaseRestClient {
public:
    /// Query name (a column, or "order") to a value that carries its operator, such as "eq.42",
    /// "in.(a,b)" or "name.asc". Names and values are percent-encoded on the way out.
    using Filters = std::map<std::string, std::string>;

    SupabaseRestClient(BackendConfig config, std::shared_ptr<HTTPClient> http,
                       std::shared_ptr<AccessTokenProvider> tokenProvider);

    const BackendConfig& config() const { return config_; }

    /// GET with "select" = `columns` first, one item per filter, then "limit" when given.
    /// Answers the body (a JSON array of rows).
    std::expected<Bytes, APIError> select(std::string_view table, std::string_view columns, const Filters& filters,
                                          std::optional<int> limit) const;
    /// POST of `values` (an array or object), asking for the stored rows back.
    std::expected<Bytes, APIError> insert(std::string_view table, const nlohmann::json& values) const;
    /// PATCH of the rows the filters pick with `values` (an object of column to value).
    std::expected<Bytes, APIError> patch(std::string_view table, const Filters& filters,
                                         const nlohmann::json& values) const;
    /// DELETE of the rows the filters pick.
    std::expected<void, APIError> deleteRows(std::string_view table, const Filters& filters) const;
    /// DELETE of the rows the filters pick, asking for the removed rows back (a JSON array,
    /// empty when no row matched or the user may not remove it).
    std::expected<Bytes, APIError> deleteReturningRows(std::string_view table, const Filters& filters) const;
    /// POST of `body` (a JSON document made by the caller) to the procedure. A procedure that
    /// changes something reaches the backend at most once; `readOnly` lets the transport send
    /// it again on its own.
    std::expected<Bytes, APIError> rpc(std::string_view name, const Bytes& body, bool readOnly = false) const;
    /// POST of the file into the bucket, replacing an object of that path; answers the
    /// object's public address. "/" in `path` stay folder separators.
    std::expected<std::string, APIError> uploadStorageObject(std::string_view bucket, std::string_view path,
                                                             const Bytes& data, std::string_view contentType) const;
    /// DELETE of the object at `path` in the bucket.
    std::expected<void, APIError> deleteStorageObject(std::string_view bucket, std::string_view path) const;

private:
    std::expected<HTTPHeaders, APIError> headers() const;
    using QueryItems = std::vector<std::pair<std::string, std::string>>;

    std::expected<std::string, APIError> address(std::string_view path, const QueryItems& query) const;
    std::expected<Bytes, APIError> perform(HTTPRequest request) const;

    BackendConfig config_;
    std::shared_ptr<HTTPClient> http_;
    std::shared_ptr<AccessTokenProvider> tokenProvider_;
};

}  // namespace kavrel
