#pragma once

#include "KavrelCore/Tips/TipsBackend.hpp"

namespace kavrel {

/// The tips of mock mode: always the same five, in Dutch with their English translations,
/// segment "starter", one meeting.
class MockTipsBackend final : public TipsBackend {
public:
    std::expected<TipsResponse, APIError> fetchTips() override;
};

}  // namespace kavrel
