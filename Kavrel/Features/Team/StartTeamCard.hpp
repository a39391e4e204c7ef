#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include <functional>

namespace kavrel {

class KavrelButton;

/// What the team section shows while the user has no organisation: why a team helps, and a
/// button that asks for the team onboarding.
class StartTeamCard final : public KavrelSurface {
    Q_OBJECT
public:
    explicit StartTeamCard(std::function<void()> onStart, QWidget* parent = nullptr);
    KavrelButton* startButton() const { return start_; }

private:
    KavrelButton* start_;
};

}  // namespace kavrel
