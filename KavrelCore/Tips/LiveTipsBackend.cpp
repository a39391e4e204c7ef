/*
 * Fetches the tips with a single authorized call to the backend function, sending an empty JSON
 * object and returning the client's result unchanged.
 */
#include "KavrelCore/Tips/LiveTipsBackend.hpp"

namespace kavrel {

LiveTipsBackend::LiveTipsBackend(std::shared_ptr<SupabaseFunctionClient> functions)
    : functions_(std::move(functions)) {}

std::expected<TipsResponse, APIError> LiveTipsBackend::fetchTips() {
    return functions_->post<TipsResponse>("get-tips", nlohmann::json::object(), /*authorized=*/true, std::nullopt, {},
                                          /*timeout=*/10);
}

}  // namespace kavrel
