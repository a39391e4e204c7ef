#pragma once

#include "KavrelCore/Networking/SupabaseFunctionClient.hpp"
#include "KavrelCore/Tips/TipsBackend.hpp"

#include <memory>

namespace kavrel {

/// The tips of the backend function "get-tips", asked with the user's token.
class LiveTipsBackend final : public TipsBackend {
public:
    explicit LiveTipsBackend(std::shared_ptr<SupabaseFunctionClient> functions);

    std::expected<TipsResponse, APIError> fetchTips() override;

private:
    std::shared_ptr<SupabaseFunctionClient> functions_;
};

}  // namespace kavrel
