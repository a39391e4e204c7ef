#pragma once

#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Networking/SupabaseRestClient.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "tests/support/RecordingHTTPClient.hpp"
#include "tests/support/StubAccessTokenProvider.hpp"
#include "tests/support/TestBackend.hpp"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// The loopback test backend and the live clients over it, for the team and template services.
namespace team_test {

using kavrel::test::CannedResponse;
using kavrel::test::RecordedRequest;

/// A request's query as the backend reads it: "select" first, "limit" last, and the filters
/// between them as a set (their order among themselves carries no meaning).
struct Query {
    std::string select;
    std::map<std::string, std::string> filters;
    std::optional<std::string> limit;

    bool operator==(const Query&) const = default;
};

inline void PrintTo(const Query& query, std::ostream* out) {
    *out << "select=" << query.select;
    for (const auto& [name, value] : query.filters) *out << " " << name << "=" << value;
    *out << " limit=" << query.limit.value_or("none");
}

/// Reads a table request's query, failing the test when "select" is not first or "limit" not last.
inline Query queryOf(const RecordedRequest& request) {
    Query query;
    const auto& items = request.query;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& [name, value] = items[i];
        if (name == "select") {
            EXPECT_EQ(i, 0u) << "\"select\" must come first in " << request.rawQuery;
            query.select = value;
        } else if (name == "limit") {
            EXPECT_EQ(i + 1, items.size()) << "\"limit\" must come last in " << request.rawQuery;
            query.limit = value;
        } else {
            EXPECT_TRUE(query.filters.emplace(name, value).second) << "repeated " << name;
        }
    }
    return query;
}

/// A filter-only query (writes): no select, no limit.
inline std::map<std::string, std::string> filtersOf(const RecordedRequest& request) {
    std::map<std::string, std::string> filters;
    for (const auto& [name, value] : request.query) filters.emplace(name, value);
    return filters;
}

inline CannedResponse rows(int status, const nlohmann::json& body) { return CannedResponse::json(status, body.dump()); }

/// 2025-03-04T09:15:00Z.
inline kavrel::Date fixedNow() { return kavrel::Date{} + std::chrono::seconds(1'741'079'700); }

class BackendFixture : public ::testing::Test {
protected:
    kavrel::test::TestBackend backend;
    std::shared_ptr<kavrel::test::RecordingHTTPClient> http =
        std::make_shared<kavrel::test::RecordingHTTPClient>(std::make_shared<kavrel::CurlHTTPClient>());
    std::shared_ptr<kavrel::test::StubAccessTokenProvider> tokens =
        std::make_shared<kavrel::test::StubAccessTokenProvider>("user-token");
    std::shared_ptr<kavrel::ManualClock> clock =
        std::make_shared<kavrel::ManualClock>(fixedNow(), kavrel::ManualClock::SleepMode::advancesTime);
    std::shared_ptr<kavrel::CoreLogger> logger = std::make_shared<kavrel::CoreLogger>(clock, 2000);
    std::shared_ptr<kavrel::SupabaseRestClient> rest = std::make_shared<kavrel::SupabaseRestClient>(
        kavrel::BackendConfig{backend.baseURL(), "anon-key"}, http, tokens);
    std::shared_ptr<kavrel::SupabaseFunctionClient> functions = std::make_shared<kavrel::SupabaseFunctionClient>(
        kavrel::BackendConfig{backend.baseURL(), "anon-key"}, http, tokens, logger);

    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const {
        return backend.requests(method, path);
    }
    /// Methods and paths of every request, in order, as "GET /rest/v1/teams".
    std::vector<std::string> trail() const {
        std::vector<std::string> out;
        for (const auto& request : backend.requests()) out.push_back(request.method + " " + request.path);
        return out;
    }
};

}  // namespace team_test
